// KISS over TCP as a client: the software modems' and TNCs' KISS servers (Dire Wolf,
// SoundModem, QtSoundModem, gr-satellites) on a host and port.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "live/byte_source.h"

namespace kelvor::live {

class TcpKissSource : public ByteSource {
  Q_OBJECT

 public:
  TcpKissSource(std::string host, std::uint16_t port, ReconnectPolicy policy = {},
                QObject* parent = nullptr);
  ~TcpKissSource() override;

  std::string Description() const override;
  // How long an attempt may take before it counts as failed.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }

 protected:
  void OpenTransport() override;
  void CloseTransport() override;

 private:
  void ReadAvailable();
  void OnStateChanged(QAbstractSocket::SocketState state);

  std::string host_;
  std::uint16_t port_;
  std::chrono::milliseconds connectTimeout_{10000};
  QTcpSocket socket_;
  QTimer connectTimer_;
  std::vector<std::uint8_t> buffer_;
  std::string timeoutReason_;  // set when the attempt is given up on, before the abort
  bool closing_ = false;       // Stop closes the socket; that is no failure
};

}  // namespace kelvor::live
