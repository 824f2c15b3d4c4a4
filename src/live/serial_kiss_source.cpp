// SerialKissSource: QSerialPort opened read-only; a device error closes it and reconnects.
#include "live/serial_kiss_source.h"

#include <QTimer>

namespace kelvor::live {

SerialKissSource::SerialKissSource(std::string device, int baud, ReconnectPolicy policy,
                                   QObject* parent)
    : ByteSource(policy, parent), device_(std::move(device)), baud_(baud), buffer_(1u << 16) {
  connect(&port_, &QSerialPort::readyRead, this, [this] { ReadAvailable(); });
  connect(&port_, &QSerialPort::errorOccurred, this,
          [this](QSerialPort::SerialPortError error) { OnError(error); });
}

SerialKissSource::~SerialKissSource() { port_.disconnect(this); }

std::string SerialKissSource::Description() const {
  return device_ + " " + std::to_string(baud_) + " baud";
}

void SerialKissSource::OpenTransport() {
  port_.setPortName(QString::fromStdString(device_));
  port_.setBaudRate(baud_);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!port_.open(QIODevice::ReadOnly)) {
    const std::string reason = port_.errorString().toStdString();
    port_.clearError();
    // Answered from the event loop, as a socket would, so Start never re-enters its caller.
    QTimer::singleShot(0, this, [this, reason] { TransportFailed(reason); });
    return;
  }
  TransportOpened();
}

void SerialKissSource::CloseTransport() {
  if (!port_.isOpen()) return;
  ReadAvailable();
  port_.close();
}

void SerialKissSource::ReadAvailable() {
  for (;;) {
    const qint64 got =
        port_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<qint64>(buffer_.size()));
    if (got <= 0) return;
    Deliver(std::span(buffer_.data(), static_cast<std::size_t>(got)));
  }
}

void SerialKissSource::OnError(QSerialPort::SerialPortError error) {
  // Errors while opening are answered by OpenTransport; a timeout is no failure.
  if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
    return;
  }
  const std::string reason = port_.errorString().toStdString();
  ReadAvailable();
  port_.close();
  port_.clearError();
  TransportFailed(reason);
}

}  // namespace kelvor::live
