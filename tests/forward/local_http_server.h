// A scripted HTTP server on 127.0.0.1 for the forwarder's tests: it records every request
// and answers each with the next scripted status (201 once the script runs out) or what a
// test's function picks for it, hangs up without a word, or holds the request unanswered
// with the connection open.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <string>

namespace kelvor::forward::testing_ {

struct RecordedRequest {
  QByteArray method;
  QByteArray path;
  QByteArray contentType;
  QByteArray body;
};

struct Answer {
  // A constructor, not an aggregate, so that {500, "text"} needs no headers.
  Answer(int status_ = 201, QByteArray text_ = {}, QByteArray headers_ = {})
      : status(status_), text(std::move(text_)), headers(std::move(headers_)) {}
  int status;  // 0: close the connection without answering; -1: never answer
  QByteArray text;
  QByteArray headers;  // more header lines, each ending in "\r\n" ("Retry-After: 1\r\n")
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
  // Every request is answered by what answer returns for it, the script left aside.
  void AnswerBy(std::function<Answer(const RecordedRequest&)> answer) {
    answerBy_ = std::move(answer);
  }
  const QList<RecordedRequest>& Requests() const { return requests_; }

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
    requests_.append(request);

    Answer answer = always_;
    if (answerBy_) {
      answer = answerBy_(request);
    } else if (!script_.empty()) {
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
        "\r\n" + answer.headers + "Connection: close\r\n\r\n" + answer.text);
    socket->disconnectFromHost();
    buffers_.remove(socket);
  }

  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  std::deque<Answer> script_;
  Answer always_;
  std::function<Answer(const RecordedRequest&)> answerBy_;
  QList<RecordedRequest> requests_;
};

}  // namespace kelvor::forward::testing_
