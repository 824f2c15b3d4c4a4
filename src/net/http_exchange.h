// One HTTP request on the event loop, as forwarding and the SatNOGS import both make them:
// bounded as a whole and in its quiet spells, its answer read only up to a bound (and Qt's
// own buffer bounded with it), redirected only to the server it was sent to, named by one
// user agent. What the answer said, and why it ended, are left to the caller to judge.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvor::net {

// The longest Retry-After is honoured for; a server asking for more is asked again then.
inline constexpr std::chrono::hours kLongestRetryAfter{1};
// Redirects to the same origin followed for one request.
inline constexpr int kMostRedirects = 3;
// The most of an answer Qt holds unread at once: what a server sends faster than it is
// read waits in the server's socket, not in memory.
inline constexpr qint64 kReadBuffer = 1024 * 1024;

// The pause a Retry-After value asks for (seconds, or an HTTP date compared with now),
// at most kLongestRetryAfter; zero when there is none or it makes no sense.
std::chrono::milliseconds RetryAfterDelay(const QByteArray& value, const QDateTime& now);

// The same scheme, host and port (the scheme's own port when none is written): where
// this program follows a server's redirect or next link.
bool SameOrigin(const QUrl& a, const QUrl& b);

// Why Qt cannot send to url, without the URL itself (Qt's text would quote its password).
std::string UrlError(const QUrl& url);

// "30 s", "0.25 s"
std::string SecondsText(std::chrono::milliseconds time);

// "kelvor1/<version>", the User-Agent of every request.
QString UserAgent(std::string_view version);

struct Request {
  enum class Method { kGet, kPost } method = Method::kGet;
  QUrl target;  // without user information: credentials go in headers
  QByteArray body;
  // Sent as they are, to every hop of a redirect (which stays on this origin).
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  std::string version;  // for the user agent
};

struct Bounds {
  // All of one attempt, and the longest spell with no byte either way. (Qt shows no byte of
  // an answer before its headers are complete: a server dripping its headers counts as quiet.)
  std::chrono::milliseconds whole{std::chrono::seconds(60)};
  std::chrono::milliseconds quiet{std::chrono::seconds(30)};
  // The most of an answer's body that is read; a longer answer is cut off there.
  qint64 answerLimit = 64 * 1024;
};

struct Answer {
  int status = 0;  // 0: no status arrived
  std::chrono::milliseconds retryAfter{0};
  QByteArray link;  // the Link header
  QByteArray body;  // at most the answer limit
  // The whole answer came, without a network error.
  bool complete = false;
  // The body went past the answer limit and was cut off.
  bool tooLong = false;
  // The server's TLS certificate or handshake was refused: asking again will not help.
  bool tlsRefused = false;
  // A redirect that was not followed, and in words ("HTTP 302: redirected to <where>");
  // status holds its code.
  enum class Redirect {
    kNone,
    kElsewhere,   // to another origin, or one that would not keep a POST's body
    kNoLocation,  // no usable Location
    kTooMany,     // more than kMostRedirects
  } redirect = Redirect::kNone;
  std::string redirectText;
  // Why the answer is not complete ("nothing received for 30 s", Qt's error text); empty
  // when it is.
  std::string problem;
};

// One request, following same-origin redirects that keep its method (a POST only on 307
// and 308, which keep its body); any other 3xx ends it. Emits HeadersArrived once with the final
// status, then Ended once; after Abort neither.
class Exchange : public QObject {
  Q_OBJECT

 public:
  Exchange(QNetworkAccessManager& network, Request request, Bounds bounds,
           QObject* parent = nullptr);
  ~Exchange() override;

  void Start();
  // Stops the request; nothing more is emitted.
  void Abort();
  const Answer& Result() const { return answer_; }
  const QUrl& Target() const { return request_.target; }

 signals:
  void HeadersArrived(int status);
  void Ended();

 private:
  void Send();
  void Headers();
  // Follows the redirect, or ends the exchange with why not.
  void Redirected();
  void BodyArrived();
  void Finished();
  void CutShort(const std::string& why);
  void DropReply();
  void End();

  QNetworkAccessManager& network_;
  Request request_;
  Bounds bounds_;
  Answer answer_;
  QNetworkReply* reply_ = nullptr;
  int redirects_ = 0;
  bool announced_ = false;
  bool ended_ = false;
  std::string cutShort_;
  QTimer whole_, quiet_;
};

}  // namespace kelvor::net
