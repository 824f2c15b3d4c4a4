// SerialKissSource: QSerialPort opened read-only; a device error closes it and reconnects.
#include "live/serial_kiss_source.h"

#include <sys/stat.h>

#include <QTimer>
#include <cerrno>
#include <cstring>

#include "live/tnc_source.h"
#include "platform/printable_text.h"

namespace kelvor::live {

SerialKissSource::SerialKissSource(std::string device, int baud, ReconnectPolicy policy,
                                   QObject* parent)
    : ByteSource(policy, parent), device_(std::move(device)), baud_(baud) {
  connect(&port_, &QSerialPort::readyRead, this, [this] { ReadAvailable(port_); });
  connect(&port_, &QSerialPort::errorOccurred, this,
          [this](QSerialPort::SerialPortError error) { OnError(error); });
}

SerialKissSource::~SerialKissSource() { port_.disconnect(this); }

std::string SerialKissSource::Description() const {
  return platform::PrintableText(device_) + " " + std::to_string(baud_) + " baud";
}

std::string SerialKissSource::Refusal() const {
  if (!platform::IsStandardBaudRate(baud_))
    return std::to_string(baud_) + " baud is not " + platform::BaudRatesText();
  struct stat file {};
  if (::stat(device_.c_str(), &file) != 0) return std::strerror(errno);
  // The serial port's own words for a file or a folder would be "Inappropriate ioctl".
  if (!S_ISCHR(file.st_mode)) return "not a serial device";
  return {};
}

void SerialKissSource::OpenTransport() {
  std::string reason = Refusal();
  if (reason.empty()) {
    port_.setPortName(QString::fromStdString(device_));
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadOnly)) {
      // A character device that is no terminal (/dev/null, a sound card) fails the same way.
      reason = port_.error() == QSerialPort::UnsupportedOperationError
                   ? "not a serial device"
                   : port_.errorString().toStdString();
      port_.clearError();
    } else if (!port_.setBaudRate(baud_)) {
      // Set on the open port, so that the device's refusal is its answer to this call.
      reason = "the device refuses " + std::to_string(baud_) +
               " baud: " + port_.errorString().toStdString();
      port_.close();
      port_.clearError();
    }
  }
  if (!reason.empty()) {
    // Answered from the event loop, as a socket would, so Start never re-enters its caller.
    QTimer::singleShot(0, this, [this, reason] { TransportFailed(reason); });
    return;
  }
  TransportOpened();
}

void SerialKissSource::CloseTransport() {
  if (!port_.isOpen()) return;
  ReadAvailable(port_);
  port_.close();
}

void SerialKissSource::OnError(QSerialPort::SerialPortError error) {
  // Errors while opening are answered by OpenTransport; a timeout is no failure.
  if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
    return;
  }
  const std::string reason = port_.errorString().toStdString();
  ReadAvailable(port_);
  port_.close();
  port_.clearError();
  TransportFailed(reason);
}

}  // namespace kelvor::live
