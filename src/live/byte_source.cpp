// ByteSource: the state machine shared by the TCP and serial transports.
#include "live/byte_source.h"

#include <QIODevice>
#include <algorithm>

#include "platform/printable_text.h"

namespace kelvor::live {

// Connecting and Receiving return early, so a reason is added only to "stopped" and "reconnecting
// in N s".
std::string StatusText(const SourceStatus& status) {
  std::string text;
  switch (status.state) {
    case SourceState::Stopped:
      text = "stopped";
      break;
    case SourceState::Connecting:
      return "connecting";
    case SourceState::Receiving:
      return "receiving";
    case SourceState::Reconnecting:
      text = "reconnecting in " + std::to_string(status.reconnectInSeconds) + " s";
      break;
  }
  if (!status.reason.empty()) text += " (" + status.reason + ")";
  return text;
}

// Only retry_ is single-shot: countdown_ repeats each second until Attempt or Stop stops it.
ByteSource::ByteSource(ReconnectPolicy policy, QObject* parent)
    : QObject(parent), policy_(policy), pause_(policy.firstPause), buffer_(1u << 16) {
  retry_.setSingleShot(true);
  countdown_.setInterval(1000);
  connect(&retry_, &QTimer::timeout, this, [this] { Attempt(); });
  connect(&countdown_, &QTimer::timeout, this, [this] { Tick(); });
}

ByteSource::~ByteSource() = default;

void ByteSource::Start() {
  if (status_.state != SourceState::Stopped) return;
  pause_ = policy_.firstPause;
  everOpened_ = false;
  // Attempt sets Connecting before OpenTransport, so an answer that comes at once still finds a
  // running source.
  Attempt();
}

void ByteSource::Stop() {
  if (status_.state == SourceState::Stopped) return;
  retry_.stop();
  countdown_.stop();
  // While Reconnecting, the transport was already closed when the failure was reported, so only
  // the other states close it.
  if (status_.state != SourceState::Reconnecting) CloseTransport();
  // Stopped on purpose: whatever failed before is no reason for it.
  SetState(SourceState::Stopped);
  emit finished();
}

void ByteSource::Attempt() {
  countdown_.stop();
  SetState(SourceState::Connecting);
  OpenTransport();
}

void ByteSource::TransportOpened() {
  everOpened_ = true;
  // A connection that opened ends the run of failures: the next loss waits the first pause.
  pause_ = policy_.firstPause;
  SetState(SourceState::Receiving);
  emit opened();
}

void ByteSource::TransportFailed(const std::string& reason) {
  // A failure reported after Stop is ignored, so it cannot restart the retry timer.
  if (status_.state == SourceState::Stopped) return;
  if (!policy_.reconnect) {
    SetState(SourceState::Stopped, platform::PrintableText(reason));
    emit finished();
    return;
  }
  nextAttempt_ = std::chrono::steady_clock::now() + pause_;
  retry_.start(pause_);
  // The pause doubles after each failure up to the cap: with 1000 ms and 60000 ms the waits run 1,
  // 2, 4, 8, 16, 32, then 60 s.
  pause_ = std::min(pause_ * 2, policy_.longestPause);
  countdown_.start();
  // The state is set by hand rather than with SetState, so that Tick fills in the seconds and one
  // statusChanged goes out.
  status_.state = SourceState::Reconnecting;
  status_.reason = platform::PrintableText(reason);
  Tick();
}

void ByteSource::Tick() {
  const auto left = nextAttempt_ - std::chrono::steady_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  // Rounds up to whole seconds: 1500 ms left shows 2 s, and a deadline already past shows 0.
  status_.reconnectInSeconds = static_cast<int>(std::max<long long>(0, (ms + 999) / 1000));
  emit statusChanged();
}

void ByteSource::Deliver(std::span<std::uint8_t> block) {
  if (!block.empty() && handler_) handler_(block);
}

void ByteSource::ReadAvailable(QIODevice& device) {
  if (!device.isOpen()) return;
  for (;;) {
    const qint64 got =
        device.read(reinterpret_cast<char*>(buffer_.data()), static_cast<qint64>(buffer_.size()));
    // Reads until the device has nothing left or reports an error.
    if (got <= 0) return;
    Deliver(std::span(buffer_.data(), static_cast<std::size_t>(got)));
  }
}

void ByteSource::SetState(SourceState state, std::string reason) {
  status_.state = state;
  // Each change of state clears the countdown, and it clears the reason unless one is passed.
  status_.reconnectInSeconds = 0;
  status_.reason = std::move(reason);
  emit statusChanged();
}

}  // namespace kelvor::live
