// TcpKissSource: one QTcpSocket, reused for every attempt.
#include "live/tcp_kiss_source.h"

#include <QHostAddress>

namespace kelvor::live {

TcpKissSource::TcpKissSource(std::string host, std::uint16_t port, ReconnectPolicy policy,
                             QObject* parent)
    : ByteSource(policy, parent), host_(std::move(host)), port_(port), buffer_(1u << 16) {
  connectTimer_.setSingleShot(true);
  connect(&socket_, &QTcpSocket::readyRead, this, [this] { ReadAvailable(); });
  connect(&socket_, &QAbstractSocket::stateChanged, this,
          [this](QAbstractSocket::SocketState state) { OnStateChanged(state); });
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    timeoutReason_ = "Connection timed out";
    socket_.abort();
  });
}

TcpKissSource::~TcpKissSource() {
  // The socket's last state change must not reach a half-destroyed source.
  socket_.disconnect(this);
}

std::string TcpKissSource::Description() const { return host_ + ":" + std::to_string(port_); }

void TcpKissSource::OpenTransport() {
  timeoutReason_.clear();
  connectTimer_.start(connectTimeout_);
  socket_.connectToHost(QString::fromStdString(host_), port_, QIODevice::ReadOnly);
}

void TcpKissSource::CloseTransport() {
  connectTimer_.stop();
  ReadAvailable();
  closing_ = true;
  socket_.abort();
  closing_ = false;
}

void TcpKissSource::ReadAvailable() {
  for (;;) {
    const qint64 got =
        socket_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<qint64>(buffer_.size()));
    if (got <= 0) return;
    Deliver(std::span(buffer_.data(), static_cast<std::size_t>(got)));
  }
}

void TcpKissSource::OnStateChanged(QAbstractSocket::SocketState state) {
  if (state == QAbstractSocket::ConnectedState) {
    connectTimer_.stop();
    TransportOpened();
    return;
  }
  if (state != QAbstractSocket::UnconnectedState || closing_) return;
  connectTimer_.stop();
  // Bytes that arrived just before the close are still in the socket's buffer.
  ReadAvailable();
  std::string reason = timeoutReason_;
  if (reason.empty()) reason = socket_.errorString().toStdString();
  TransportFailed(reason);
}

}  // namespace kelvor::live
