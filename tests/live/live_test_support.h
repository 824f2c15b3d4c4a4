// Helpers for the live tests: run the event loop until something holds, and a KISS server
// on a free loopback port that sends what a test tells it to, connection by connection.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "capture/recent_log.h"

namespace kelvor::live::testing_support {

// Runs the event loop until done() holds or the time is up; returns done().
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Listens on 127.0.0.1 at a port the system picks; each accepted connection is handed to
// onConnection, which writes to it as the test needs.
class LocalServer {
 public:
  using OnConnection = std::function<void(QTcpSocket& socket, int index)>;

  explicit LocalServer(OnConnection onConnection) : onConnection_(std::move(onConnection)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        onConnection_(*socket, accepted_++);
      }
    });
  }
  std::uint16_t Port() const { return server_.serverPort(); }
  int Accepted() const { return accepted_; }
  void Close() { server_.close(); }

 private:
  QTcpServer server_;
  OnConnection onConnection_;
  int accepted_ = 0;
};

inline void Send(QTcpSocket& socket, std::span<const std::uint8_t> bytes) {
  socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  socket.flush();
}

// Frames as the frame log shows them ("length | HEX"), easy to compare and to read.
struct FrameTexts {
  std::vector<std::string> texts;
  void Add(std::span<const std::uint8_t> frame) { texts.push_back(capture::FrameLogText(frame)); }
};

}  // namespace kelvor::live::testing_support
