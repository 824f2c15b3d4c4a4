// TcpKissSource: one QTcpSocket, reused for every attempt.
#include "live/tcp_kiss_source.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <cerrno>
#include <cstring>

#include "platform/printable_text.h"

namespace kelvor::live {

TcpKissSource::TcpKissSource(std::string host, std::uint16_t port, ReconnectPolicy policy,
                             QObject* parent)
    : ByteSource(policy, parent), host_(std::move(host)), port_(port) {
  connectTimer_.setSingleShot(true);
  connect(&socket_, &QTcpSocket::readyRead, this, [this] { ReadAvailable(socket_); });
  connect(&socket_, &QAbstractSocket::stateChanged, this,
          [this](QAbstractSocket::SocketState state) { OnStateChanged(state); });
  // The reason is stored before the abort. The Unconnected branch of OnStateChanged reads
  // timeoutReason_ first, so a given-up attempt reads "Connection timed out" rather than the
  // socket's own error text.
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    timeoutReason_ = "Connection timed out";
    socket_.abort();
  });
}

TcpKissSource::~TcpKissSource() {
  // The socket's last state change must not reach a half-destroyed source.
  socket_.disconnect(this);
}

std::string TcpKissSource::Description() const {
  return platform::PrintableText(host_) + ":" + std::to_string(port_);
}

// This clears the previous attempt's timeout reason, so a later failure of this attempt is not
// reported as a timeout. The timer bounds only the attempt: it is stopped on Connected.
void TcpKissSource::OpenTransport() {
  timeoutReason_.clear();
  connectTimer_.start(connectTimeout_);
  socket_.connectToHost(QString::fromStdString(host_), port_, QIODevice::ReadOnly);
}

// Bytes still buffered are read before the abort. closing_ is raised around the abort so that the
// Unconnected state it causes is ignored below rather than reported as a transport failure.
void TcpKissSource::CloseTransport() {
  connectTimer_.stop();
  ReadAvailable(socket_);
  closing_ = true;
  socket_.abort();
  closing_ = false;
}

void TcpKissSource::OnStateChanged(QAbstractSocket::SocketState state) {
  if (state == QAbstractSocket::ConnectedState) {
    connectTimer_.stop();
    // The keepalive is set on each new connection, which is why SetKeepalive applies only from the
    // next connection on.
    const std::string problem = WatchLink();
    if (!problem.empty()) {
      // A link that could die unnoticed is not taken: it would show "receiving" for ever.
      closing_ = true;
      socket_.abort();
      closing_ = false;
      TransportFailed("the link cannot be watched: " + problem);
      return;
    }
    TransportOpened();
    return;
  }
  // Intermediate states such as host lookup, connecting and closing carry no outcome and are
  // ignored.
  if (state != QAbstractSocket::UnconnectedState || closing_) return;
  connectTimer_.stop();
  // Bytes that arrived just before the close are still in the socket's buffer.
  ReadAvailable(socket_);
  std::string reason = timeoutReason_;
  // The timeout error only means a dead link when no attempt was given up on and the link was
  // already receiving; otherwise it is a failed attempt.
  if (reason.empty() && Status().state == SourceState::Receiving &&
      socket_.error() == QAbstractSocket::SocketTimeoutError) {
    // The keepalive gave up: "Connection timed out" alone reads like a failed attempt.
    reason = "the link is dead: the TNC's host stopped answering";
  }
  if (reason.empty()) reason = socket_.errorString().toStdString();
  TransportFailed(reason);
}

// Options are set in table order, and the first one refused returns its errno text. Any options
// set before it stay set on a socket that the caller then aborts.
std::string TcpKissSource::WatchLink() {
  const int fd = static_cast<int>(socket_.socketDescriptor());
  const auto seconds = [](std::chrono::seconds s) { return static_cast<int>(s.count()); };
  const int on = 1;
  const int idle = seconds(keepalive_.idle);
  const int interval = seconds(keepalive_.interval);
  const int probes = keepalive_.probes;
  // The result is in milliseconds, the unit TCP_USER_TIMEOUT takes; with the defaults it is 30 s +
  // 3 × 10 s = 60000.
  const auto userTimeout = static_cast<unsigned>(keepalive_.UserTimeout().count());
  const struct {
    int level, name;
    const void* value;
    socklen_t size;
  } options[] = {{SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on},
                 {IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle},
                 {IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval},
                 {IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes},
                 {IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout}};
  for (const auto& option : options) {
    if (::setsockopt(fd, option.level, option.name, option.value, option.size) != 0) {
      return std::strerror(errno);
    }
  }
  return {};
}

}  // namespace kelvor::live
