// The exchange through QNetworkAccessManager. Qt follows no redirect itself: its own rule
// would turn a POST into a GET, and ours keeps every hop on the origin the user chose.
#include "net/http_exchange.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <algorithm>

#include "sids/forward_engine.h"
#include "sids/sids.h"

namespace kelvor::net {

using sids::ShortenedAnswer;

std::chrono::milliseconds RetryAfterDelay(const QByteArray& value, const QDateTime& now) {
  using std::chrono::milliseconds;
  const QByteArray text = value.simplified();
  if (text.isEmpty()) return milliseconds{0};
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More digits than an hour has seconds cannot overflow anything this way.
    const qint64 seconds = text.size() > 5 ? qint64{3600} : text.toLongLong();
    return std::min<milliseconds>(std::chrono::seconds(seconds), kLongestRetryAfter);
  }
  // An HTTP date: the usual form, the old RFC 850 one and asctime's. The day's name goes
  // first: Qt refuses a date whose name it thinks wrong, as for a two-digit year it
  // places in the 1900s.
  const QLocale c = QLocale::c();
  const QString date = QString::fromLatin1(text).section(QLatin1Char(' '), 1);
  QDateTime when = c.toDateTime(date, QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'"));
  if (!when.isValid()) {
    when = c.toDateTime(date, QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"));
    // A two-digit year more than 50 years ahead meant the century before.
    if (when.isValid() && when.date().year() + 100 <= now.date().year() + 50) {
      when = when.addYears(100);
    }
  }
  if (!when.isValid()) when = c.toDateTime(date, QStringLiteral("MMM d HH:mm:ss yyyy"));
  if (!when.isValid()) return milliseconds{0};
  when.setTimeZone(QTimeZone::utc());
  const qint64 ahead = now.msecsTo(when);
  return std::clamp<milliseconds>(milliseconds(ahead), milliseconds{0}, kLongestRetryAfter);
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
  const auto defaultPort = [](const QUrl& url) {
    return url.scheme() == QLatin1String("https") ? 443 : 80;
  };
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port(defaultPort(a)) == b.port(defaultPort(b));
}

std::string UrlError(const QUrl& url) {
  if (url.isValid() && url.host().isEmpty()) return "it has no host";
  QString text = url.errorString();
  if (const qsizetype source = text.indexOf(QLatin1String("; source was")); source >= 0) {
    text.truncate(source);
  }
  return sids::ShortenedAnswer(text.toStdString());
}

std::string SecondsText(std::chrono::milliseconds time) {
  return QString::number(static_cast<double>(time.count()) / 1000.0).toStdString() + " s";
}

QString UserAgent(std::string_view version) {
  return QStringLiteral("kelvor1/") + QString::fromUtf8(version.data(), version.size());
}

Exchange::Exchange(QNetworkAccessManager& network, Request request, Bounds bounds, QObject* parent)
    : QObject(parent),
      network_(network),
      request_(std::move(request)),
      bounds_(bounds),
      // Children, so that they move along with the exchange to another thread.
      whole_(this),
      quiet_(this) {
  for (QTimer* timer : {&whole_, &quiet_}) timer->setSingleShot(true);
  connect(&whole_, &QTimer::timeout, this,
          [this] { CutShort("no complete answer within " + SecondsText(bounds_.whole)); });
  connect(&quiet_, &QTimer::timeout, this,
          [this] { CutShort("nothing received for " + SecondsText(bounds_.quiet)); });
}

Exchange::~Exchange() { DropReply(); }

void Exchange::Start() { Send(); }

void Exchange::Abort() {
  ended_ = true;
  whole_.stop();
  quiet_.stop();
  DropReply();
}

void Exchange::Send() {
  QNetworkRequest request(request_.target);
  request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent(request_.version));
  for (const auto& [name, value] : request_.headers) request.setRawHeader(name, value);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  const bool post = request_.method == Request::Method::kPost;
  reply_ = post ? network_.post(request, request_.body) : network_.get(request);
  // Qt stops reading from the socket when this much waits unread.
  reply_->setReadBufferSize(std::min(bounds_.answerLimit + 1, kReadBuffer));
  QNetworkReply* reply = reply_;
  const auto stir = [this] { quiet_.start(bounds_.quiet); };
  connect(reply, &QNetworkReply::uploadProgress, this, stir);
  connect(reply, &QNetworkReply::downloadProgress, this, stir);
  connect(reply, &QNetworkReply::metaDataChanged, this, &Exchange::Headers);
  connect(reply, &QNetworkReply::readyRead, this, &Exchange::BodyArrived);
  connect(reply, &QNetworkReply::finished, this, &Exchange::Finished);
  whole_.start(bounds_.whole);
  quiet_.start(bounds_.quiet);
}

void Exchange::Headers() {
  if (reply_ == nullptr || answer_.status != 0) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 0) return;
  answer_.status = status;
  answer_.retryAfter =
      RetryAfterDelay(reply_->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
  answer_.link = reply_->rawHeader("Link");
  if (status >= 300 && status < 400) {
    Redirected();
    return;
  }
  announced_ = true;
  emit HeadersArrived(status);
}

void Exchange::Redirected() {
  const QByteArray location = reply_->rawHeader("Location");
  const std::string code = "HTTP " + std::to_string(answer_.status);
  const QUrl relative = QUrl::fromEncoded(location, QUrl::StrictMode);
  const QUrl next = request_.target.resolved(relative);
  const bool post = request_.method == Request::Method::kPost;
  // A POST keeps its method and body only on 307 and 308; a GET may go on after any.
  const bool keepsMethod =
      answer_.status == 307 || answer_.status == 308 ||
      (!post && (answer_.status == 301 || answer_.status == 302 || answer_.status == 303));
  if (location.isEmpty() || !relative.isValid() || !next.isValid()) {
    answer_.redirect = Answer::Redirect::kNoLocation;
    answer_.redirectText =
        code + " without a usable new location" +
        (location.isEmpty() ? "" : ": " + sids::ShortenedAnswer(location.toStdString()));
  } else {
    const std::string shown =
        sids::ShortenedAnswer(sids::UrlForDisplay(next.toString().toStdString()), 300);
    // Any other redirect would send the data, or a credential, elsewhere, or not at all.
    if (!keepsMethod || !SameOrigin(request_.target, next)) {
      answer_.redirect = Answer::Redirect::kElsewhere;
      answer_.redirectText = code + ": redirected to " + shown;
    } else if (redirects_ >= kMostRedirects) {
      answer_.redirect = Answer::Redirect::kTooMany;
      answer_.redirectText = code + ": redirected more than " + std::to_string(kMostRedirects) +
                             " times, last to " + shown;
    } else {
      ++redirects_;
      DropReply();
      request_.target = next;
      answer_ = {};
      Send();
      return;
    }
  }
  DropReply();
  End();
}

void Exchange::BodyArrived() {
  if (reply_ == nullptr) return;
  const QByteArray part = reply_->read(bounds_.answerLimit + 1 - answer_.body.size());
  answer_.body += part;
  if (answer_.body.size() > bounds_.answerLimit) {
    answer_.body.truncate(bounds_.answerLimit);
    answer_.tooLong = true;
    CutShort("an answer longer than " + std::to_string(bounds_.answerLimit) + " bytes");
  }
}

void Exchange::Finished() {
  if (reply_ == nullptr) return;
  // A reply may end without having announced its headers (an error page, say).
  Headers();
  if (reply_ == nullptr) return;
  if (cutShort_.empty()) BodyArrived();
  if (reply_ == nullptr) return;
  const QNetworkReply::NetworkError error = reply_->error();
  const int status = answer_.status;
  answer_.tlsRefused = error == QNetworkReply::SslHandshakeFailedError;
  // A refusal or failure cut off still said what it had to in its status; a success cut
  // off is no answer.
  answer_.complete = cutShort_.empty() && (error == QNetworkReply::NoError ||
                                           (status != 0 && (status < 200 || status >= 300)));
  answer_.problem = !cutShort_.empty() ? cutShort_
                    : error == QNetworkReply::NoError
                        ? std::string()
                        : sids::ShortenedAnswer(reply_->errorString().toStdString());
  DropReply();
  End();
}

void Exchange::CutShort(const std::string& why) {
  if (reply_ == nullptr || !cutShort_.empty()) return;
  cutShort_ = why;
  // The abort finishes the reply, which ends the exchange with this reason; should Qt
  // not say so at once, it is ended here.
  reply_->abort();
  Finished();
}

void Exchange::DropReply() {
  if (reply_ == nullptr) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  disconnect(reply, nullptr, this, nullptr);
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
}

void Exchange::End() {
  if (ended_) return;
  ended_ = true;
  whole_.stop();
  quiet_.stop();
  if (!announced_) {
    announced_ = true;
    emit HeadersArrived(answer_.status);
  }
  emit Ended();
}

}  // namespace kelvor::net
