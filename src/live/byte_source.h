// The contract every live transport keeps: hand each block of received bytes on, report
// its state for the status line, and reconnect after a failure with growing pauses.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QIODevice;

namespace kelvor::live {

enum class SourceState { Stopped, Connecting, Receiving, Reconnecting };

struct SourceStatus {
  SourceState state = SourceState::Stopped;
  int reconnectInSeconds = 0;  // while Reconnecting: whole seconds to the next attempt
  // The failure behind the state: why it is Reconnecting, or why it Stopped when a failure
  // ended it. Empty in every other state: an attempt, an open connection or a Stop ends it.
  std::string reason;
};

// "connecting", "receiving", "reconnecting in 4 s" or "stopped", with the reason in
// brackets for the states a failure explains (reconnecting, stopped).
std::string StatusText(const SourceStatus& status);

struct ReconnectPolicy {
  bool reconnect = true;  // false: the first failure or a closed connection ends the source
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{60000};
};

class ByteSource : public QObject {
  Q_OBJECT

 public:
  // The block is the source's own buffer, lent for the call: it may be changed in place
  // (the framer unescapes there) but not kept.
  using BytesHandler = std::function<void(std::span<std::uint8_t>)>;

  explicit ByteSource(ReconnectPolicy policy, QObject* parent = nullptr);
  ~ByteSource() override;

  void SetBytesHandler(BytesHandler handler) { handler_ = std::move(handler); }
  // From Stopped: opens the transport (again). Does nothing while already running.
  void Start();
  // Closes the transport after handing on whatever it had already received.
  void Stop();

  const SourceStatus& Status() const { return status_; }
  // What the status line names the source by ("127.0.0.1:8001", "/dev/ttyUSB0 9600 baud").
  virtual std::string Description() const = 0;
  // Whether any attempt has opened the transport since Start.
  bool EverOpened() const { return everOpened_; }
  // The pause before the next attempt after a failure now.
  std::chrono::milliseconds NextPause() const { return pause_; }

 signals:
  void statusChanged();
  // A new connection is open: the bytes before it ended with the previous one.
  void opened();
  // Stopped for good: by Stop, or after a failure when the policy does not reconnect.
  void finished();

 protected:
  // Starts opening; the transport answers with TransportOpened or TransportFailed, at
  // once or later from the event loop.
  virtual void OpenTransport() = 0;
  // Hands on every byte still buffered, then closes without reporting a failure.
  virtual void CloseTransport() = 0;

  void TransportOpened();
  // The transport could not open, or was lost; it is closed already. The reason may carry
  // outside text (a system's or a device's words): it is shown made printable.
  void TransportFailed(const std::string& reason);
  void Deliver(std::span<std::uint8_t> block);
  // Hands on everything the device has buffered, block by block; nothing while it is closed
  // (stopped while still connecting).
  void ReadAvailable(QIODevice& device);

 private:
  void SetState(SourceState state, std::string reason = {});
  void Attempt();
  void Tick();

  ReconnectPolicy policy_;
  BytesHandler handler_;
  SourceStatus status_;
  std::chrono::milliseconds pause_;
  std::chrono::steady_clock::time_point nextAttempt_;
  QTimer retry_;      // fires the next attempt
  QTimer countdown_;  // refreshes "reconnecting in N s" once a second
  bool everOpened_ = false;
  std::vector<std::uint8_t> buffer_;  // the block lent to the handler
};

}  // namespace kelvor::live
