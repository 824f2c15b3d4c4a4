// KISS over TCP as a client: the software modems' and TNCs' KISS servers (Dire Wolf,
// SoundModem, QtSoundModem, gr-satellites) on a host and port.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <string>

#include "live/byte_source.h"

namespace kelvor::live {

// How the kernel tells a dead link from a quiet one: after `idle` with nothing received it
// sends a probe every `interval`; UserTimeout() after the last sign of the peer, with
// probes unanswered, the connection is dropped (TCP_USER_TIMEOUT overrides the probe count
// once set, so it is idle + probes x interval for the two to agree). A TNC is silent for
// hours between passes: only the peer's silence to these probes proves the link dead.
struct KeepaliveTimings {
  std::chrono::seconds idle{30};
  std::chrono::seconds interval{10};
  int probes = 3;

  std::chrono::milliseconds UserTimeout() const { return idle + probes * interval; }
};

class TcpKissSource : public ByteSource {
  Q_OBJECT

 public:
  TcpKissSource(std::string host, std::uint16_t port, ReconnectPolicy policy = {},
                QObject* parent = nullptr);
  ~TcpKissSource() override;

  std::string Description() const override;
  // How long an attempt may take before it counts as failed.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
  // Applies from the next connection on.
  void SetKeepalive(const KeepaliveTimings& timings) { keepalive_ = timings; }

 protected:
  void OpenTransport() override;
  void CloseTransport() override;

 private:
  void OnStateChanged(QAbstractSocket::SocketState state);
  // Turns on the kernel's keepalive on the connected socket; the error's words on failure.
  std::string WatchLink();

  std::string host_;
  std::uint16_t port_;
  std::chrono::milliseconds connectTimeout_{10000};
  KeepaliveTimings keepalive_;
  QTcpSocket socket_;
  QTimer connectTimer_;
  std::string timeoutReason_;  // set when the attempt is given up on, before the abort
  bool closing_ = false;       // Stop closes the socket; that is no failure
};

}  // namespace kelvor::live
