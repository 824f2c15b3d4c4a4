// A scripted HTTP server on 127.0.0.1 for the forwarder's tests: it records every request
// and answers each with the next scripted status (201 once the script runs out), hangs up
// without a word, or holds the request unanswered with the connection open.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <string>

namespace kelvor::forward::testing_ {

struct RecordedRequest {
  QByteArray method;
  QByteArray path;
  QByteArray contentType;
  QByteArray body;
};

struct Answer {
  int status = 201;  // 0: close the connection without answering; -1: never answer
  QByteArray text;
};

inline const Answer kHangUp{0, {}};
inline const Answer kHold{-1, {}};

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { Read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  bool Listening() const { return server_.isListening(); }
  std::string Url(const char* path = "/api/telemetry/") const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  void Script(std::initializer_list<Answer> answers) { script_.insert(script_.end(), answers); }
  void AnswerAlways(Answer answer) { always_ = answer; }
  const QList<RecordedRequest>& Requests() const { return requests_; }
  // For long runs: connections stay open between answers (as real servers keep them), and
  // requests are only counted, not kept.
  void ServeLongRun() {
    keepAlive_ = true;
    record_ = false;
  }
  qint64 Answered() const { return answered_; }

 private:
  void Read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    qsizetype length = 0;
    for (const QByteArray& line : lines) {
      const qsizetype colon = line.indexOf(':');
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-length") length = value.toLongLong();
      if (name == "content-type") request.contentType = value;
    }
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    ++answered_;
    if (record_) requests_.append(request);

    Answer answer = always_;
    if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
    }
    if (answer.status < 0) {
      buffers_.remove(socket);
      return;
    }
    if (answer.status == 0) {
      socket->abort();
      buffers_.remove(socket);
      socket->deleteLater();
      return;
    }
    socket->write(
        "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n" +
        "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(answer.text.size()) +
        (keepAlive_ ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
        answer.text);
    if (keepAlive_) {
      if (buffer.indexOf("\r\n\r\n") >= 0) Read(socket);  // a next request already in
      return;
    }
    socket->disconnectFromHost();
    buffers_.remove(socket);
  }

  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  std::deque<Answer> script_;
  Answer always_;
  QList<RecordedRequest> requests_;
  bool keepAlive_ = false;
  bool record_ = true;
  qint64 answered_ = 0;
};

}  // namespace kelvor::forward::testing_
