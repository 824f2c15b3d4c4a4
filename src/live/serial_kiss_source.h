// KISS from a serial TNC: a device path (a USB serial adapter, a pseudo-terminal) at a
// baud rate, 8N1, no flow control.
#pragma once

#include <QSerialPort>
#include <string>

#include "live/byte_source.h"

namespace kelvor::live {

class SerialKissSource : public ByteSource {
  Q_OBJECT

 public:
  SerialKissSource(std::string device, int baud, ReconnectPolicy policy = {},
                   QObject* parent = nullptr);
  ~SerialKissSource() override;

  std::string Description() const override;

 protected:
  void OpenTransport() override;
  void CloseTransport() override;

 private:
  // Why the device is not even tried: a rate no TNC uses, or a path that is no device.
  std::string Refusal() const;
  void OnError(QSerialPort::SerialPortError error);

  std::string device_;
  int baud_;
  QSerialPort port_;
};

}  // namespace kelvor::live
