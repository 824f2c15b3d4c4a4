// A scripted HTTP server on 127.0.0.1 for the forwarder's tests: it records every request
// and answers each with the next scripted answer (201 once the script runs out) or the one
// a test's function picks for it, which may also hang up, never answer (the request held
// with the connection open), drip its bytes or send a body without end.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace kelvor::forward::testing_ {

struct RecordedRequest {
  QByteArray method;
  QByteArray path;
  QByteArray contentType;
  QByteArray authorization;
  QByteArray accept;
  QByteArray body;
  std::chrono::steady_clock::time_point arrived;
};

struct Answer {
  // How the answer goes out after the request.
  enum class Way {
    kWhole,           // status, headers and text at once
    kHangUp,          // the connection closed without a word
    kSilent,          // nothing, the connection left open
    kDrip,            // status and headers, then the text one byte per dripEvery, never ending
    kEndless,         // a body of 2 GB by its length, sent as fast as it is taken
    kEndlessChunked,  // chunks for ever
  };

  Answer(int code = 201, QByteArray words = {}) : status(code), text(std::move(words)) {}
  Answer& With(const QByteArray& header) {
    headers += header + "\r\n";
    return *this;
  }
  Answer& Sent(Way how) {
    way = how;
    return *this;
  }

  int status;  // 0: hang up
  QByteArray text;
  QByteArray headers;  // extra header lines
  Way way = Way::kWhole;
  std::chrono::milliseconds dripEvery{20};
};

inline const Answer kHangUp{0, {}};
inline const Answer kHold = Answer().Sent(Answer::Way::kSilent);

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
  int Port() const { return server_.serverPort(); }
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
  // Answers without end that the client cut off.
  int CutOff() const { return cutOff_; }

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
    request.arrived = std::chrono::steady_clock::now();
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
      if (name == "authorization") request.authorization = value;
      if (name == "accept") request.accept = value;
    }
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    ++answered_;
    if (record_) requests_.append(request);

    Answer answer = always_;
    if (answerBy_) {
      answer = answerBy_(request);
    } else if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
    }
    if (answer.status == 0 || answer.way == Answer::Way::kHangUp) {
      socket->abort();
      buffers_.remove(socket);
      socket->deleteLater();
      return;
    }
    if (!keepAlive_) buffers_.remove(socket);
    if (answer.way == Answer::Way::kSilent) return;
    const bool endless = answer.way == Answer::Way::kEndless;
    const bool chunked = answer.way == Answer::Way::kEndlessChunked;
    const bool drip = answer.way == Answer::Way::kDrip;
    const QByteArray bodyLength = endless ? QByteArray("2147483648")
                                  : drip  ? QByteArray::number(answer.text.size() + 100000)
                                          : QByteArray::number(answer.text.size());
    const QByteArray head =
        "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n" +
        "Content-Type: text/plain\r\n" +
        (chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                 : "Content-Length: " + bodyLength + "\r\n") +
        answer.headers +
        (keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
    if (drip) {
      socket->write(head);
      Drip(socket, answer.text, answer.dripEvery);
    } else if (endless || chunked) {
      socket->write(head);
      Stream(socket, chunked);
    } else if (keepAlive_) {
      socket->write(head + answer.text);
      if (buffers_.value(socket).indexOf("\r\n\r\n") >= 0)
        Read(socket);  // a next request already in
    } else {
      socket->write(head + answer.text);
      socket->disconnectFromHost();
    }
  }

  // Keeps a little unsent data queued, so the server's memory stays small however long
  // the client reads.
  void Stream(QTcpSocket* socket, bool chunked) {
    const QByteArray block(64 * 1024, 'x');
    const QByteArray piece = chunked ? "10000\r\n" + block + "\r\n" : block;
    const auto topUp = [socket, piece] {
      while (socket->state() == QAbstractSocket::ConnectedState &&
             socket->bytesToWrite() < 4 * piece.size()) {
        socket->write(piece);
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this] { ++cutOff_; });
    topUp();
  }

  void Drip(QTcpSocket* socket, QByteArray bytes, std::chrono::milliseconds every) {
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [socket, bytes, next = qsizetype{0}]() mutable {
                       // The text runs out long before the length it gave: the rest is more of the
                       // same.
                       socket->write(QByteArray(1, next < bytes.size() ? bytes[next] : 'x'));
                       ++next;
                     });
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this] { ++cutOff_; });
    timer->start(every);
  }

  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  std::deque<Answer> script_;
  Answer always_;
  std::function<Answer(const RecordedRequest&)> answerBy_;
  QList<RecordedRequest> requests_;
  int cutOff_ = 0;
  bool keepAlive_ = false;
  bool record_ = true;
  qint64 answered_ = 0;
};

}  // namespace kelvor::forward::testing_
