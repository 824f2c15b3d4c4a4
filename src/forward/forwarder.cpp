// SiDS POSTs through QNetworkAccessManager, paced by the engine's due times, each bounded
// in time and answer size and never redirected off the configured server.
#include "forward/forwarder.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>

#include "forward/forwarding_status.h"
#include "platform/file_paths.h"
#include "version/version.h"

namespace kelvor::forward {

using sids::Clock;
using sids::ForwardEngine;
using sids::ForwardSettings;
using sids::PendingRequest;
using sids::ShortenedAnswer;
using sids::StartProblem;
using sids::UrlForDisplay;

namespace {

ForwardEngine::Options EngineOptions(const ForwardSettings& settings,
                                     const ForwarderOptions& options) {
  ForwardEngine::Options engine;
  engine.dataFolder = options.dataFolder.toStdString();
  engine.backoff = options.backoff;
  engine.version = options.version;
  engine.persist = !settings.dryRun;
  engine.inFlightPerUrl = options.inFlightPerUrl;
  return engine;
}

ForwarderOptions Completed(ForwarderOptions options) {
  if (options.dataFolder.isEmpty()) options.dataFolder = DefaultDataFolder();
  if (options.version.empty()) options.version = kProgramVersion;
  return options;
}

}  // namespace

QString DefaultDataFolder() { return QString::fromStdString(UserDataFolder()); }

std::string DryRunText(const PendingRequest& request) {
  return "POST " + UrlForDisplay(request.url) + "\n" + request.body + "\n";
}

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

std::string SecondsText(std::chrono::milliseconds time) {
  return QString::number(static_cast<double>(time.count()) / 1000.0).toStdString() + " s";
}

namespace {

// Why Qt cannot send to url. Qt's own error text goes on to quote the whole URL,
// password and all: only its first part is kept.
std::string UrlError(const QUrl& url) {
  if (url.isValid() && url.host().isEmpty()) return "it has no host";
  QString text = url.errorString();
  if (const qsizetype source = text.indexOf(QLatin1String("; source was")); source >= 0) {
    text.truncate(source);
  }
  return ShortenedAnswer(text.toStdString());
}

// Statuses that say "not now" rather than "not this".
bool AsksToTryLater(int status) {
  return status == 408 || status == 425 || status == 429 || status >= 500;
}

// The most of an answer kept for a reason; ShortenedAnswer keeps far less.
constexpr qsizetype kReasonBytes = 4096;

}  // namespace

Forwarder::Forwarder(const ForwardSettings& settings, ForwarderOptions options, QObject* parent)
    : QObject(parent),
      options_(Completed(std::move(options))),
      dryRun_(settings.dryRun),
      engine_(settings, EngineOptions(settings, options_)) {
  if (!dryRun_) network_ = new QNetworkAccessManager(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &Forwarder::Pump);
  TakeNotices();
  if (engine_.LockBusy()) {
    connect(&lockTimer_, &QTimer::timeout, this, &Forwarder::RetryLock);
    lockTimer_.start(options_.lockRetry);
  }
  // Requests a previous run left in the queue go out as soon as the loop runs.
  Schedule();
}

void Forwarder::RetryLock() {
  if (!engine_.TryLock() && engine_.LockBusy()) return;
  lockTimer_.stop();
  TakeNotices();
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::TakeNotices() {
  for (std::string& notice : engine_.TakeNotices()) {
    Log(QString::fromStdString(notice));
    notices_.push_back(std::move(notice));
  }
  LogStop();
}

void Forwarder::LogStop() {
  if (stopLogged_ || engine_.NotForwarding().empty() || engine_.LockBusy()) return;
  stopLogged_ = true;
  Log(NotForwarding());
}

Forwarder::~Forwarder() {
  // Cut loose first: an aborted reply's finished signal must not reach a half-destroyed us.
  while (!transfers_.empty()) Drop(transfers_.begin()->first);
}

void Forwarder::Submit(std::span<const std::uint8_t> frame, const std::string& rxTimeText) {
  if (engine_.Submit(frame, rxTimeText) == 0) return;
  emit StatusChanged(StatusText());
  Schedule();
}

QString Forwarder::StatusText() const {
  const QString reason = NotForwarding();
  return reason.isEmpty() ? QString::fromStdString(ForwardingCountsText(Counts(), dryRun_))
                          : reason;
}
QString Forwarder::NotForwarding() const { return QString::fromStdString(engine_.NotForwarding()); }
QString Forwarder::LastProblem() const { return QString::fromStdString(engine_.LastProblem()); }

void Forwarder::Schedule() {
  LogStop();
  const Clock::time_point now = Clock::now();
  const std::optional<Clock::time_point> due = engine_.NextDue(now);
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  if (timer_.isActive() && timer_.remainingTimeAsDuration() <= wait) return;
  timer_.start(wait);
}

void Forwarder::Pump() {
  const std::vector<PendingRequest> due = engine_.TakeDue(Clock::now());
  for (const PendingRequest& request : due) {
    if (dryRun_) {
      WriteDryRun(DryRunText(request));
      Transfer written;
      written.id = request.id;
      written.url = request.url;
      Accepted(written);
    } else {
      Send(request);
    }
  }
  Schedule();
}

void Forwarder::WriteDryRun(const std::string& text) {
  if (options_.dryRunOutput) {
    options_.dryRunOutput(text);
    return;
  }
  QDir().mkpath(options_.dataFolder);
  QFile log(options_.dataFolder + QLatin1Char('/') + QString::fromUtf8(kDryRunLogName.data()));
  if (log.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile)) {
    log.write(text.data(), static_cast<qint64>(text.size()));
  }
}

void Forwarder::Log(const QString& line) {
  const QString path = options_.logFile.isEmpty() ? options_.dataFolder + QLatin1Char('/') +
                                                        QString::fromUtf8(kLogName.data())
                                                  : options_.logFile;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile log(path);
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile)) return;
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  log.write((stamp + QStringLiteral(" UTC ") + line + QLatin1Char('\n')).toUtf8());
}

void Forwarder::Send(const PendingRequest& request) {
  Transfer transfer;
  transfer.id = request.id;
  transfer.url = request.url;
  transfer.body = QByteArray::fromStdString(request.body);
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  // The user information goes as a header of its own, so that no error text Qt makes
  // from the URL can carry the password.
  if (!url.userInfo().isEmpty()) {
    transfer.authorization =
        "Basic " + (url.userName() + QLatin1Char(':') + url.password()).toUtf8().toBase64();
  }
  transfer.target = url.adjusted(QUrl::RemoveUserInfo);
  if (!url.isValid() || url.host().isEmpty()) {
    // Sending could only fail the same way every time.
    Refuse(transfer, "not a URL to send to: " + UrlError(url));
    return;
  }
  Post(std::move(transfer));
}

void Forwarder::Post(Transfer transfer) {
  QNetworkRequest post(transfer.target);
  post.setHeader(QNetworkRequest::ContentTypeHeader,
                 QStringLiteral("application/x-www-form-urlencoded"));
  post.setHeader(QNetworkRequest::UserAgentHeader,
                 QString::fromStdString("kelvor1/" + options_.version));
  if (!transfer.authorization.isEmpty()) post.setRawHeader("Authorization", transfer.authorization);
  // Qt would follow a redirect anywhere, turning a POST into a GET on the way.
  post.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                    QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network_->post(post, transfer.body);
  // Qt stops reading from the socket when this much waits unread.
  reply->setReadBufferSize(options_.answerLimit);
  transfer.whole = new QTimer(reply);
  transfer.quiet = new QTimer(reply);
  for (QTimer* timer : {transfer.whole, transfer.quiet}) timer->setSingleShot(true);
  connect(transfer.whole, &QTimer::timeout, this, [this, reply] {
    Conclude(reply, "no complete answer within " + SecondsText(options_.requestTimeout));
  });
  connect(transfer.quiet, &QTimer::timeout, this, [this, reply] {
    Conclude(reply, "nothing received for " + SecondsText(options_.idleTimeout));
  });
  transfer.whole->start(options_.requestTimeout);
  transfer.quiet->start(options_.idleTimeout);
  QTimer* quiet = transfer.quiet;
  const auto stir = [this, quiet] { quiet->start(options_.idleTimeout); };
  connect(reply, &QNetworkReply::uploadProgress, this, stir);
  connect(reply, &QNetworkReply::downloadProgress, this, stir);
  connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { HeadersArrived(reply); });
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] { BodyArrived(reply); });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Ended(reply); });
  transfers_.emplace(reply, std::move(transfer));
}

void Forwarder::HeadersArrived(QNetworkReply* reply) {
  const auto found = transfers_.find(reply);
  if (found == transfers_.end() || found->second.status != 0) return;
  Transfer& transfer = found->second;
  transfer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (transfer.status == 0) return;
  transfer.retryAfter =
      RetryAfterDelay(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
  if (transfer.status >= 300 && transfer.status < 400) {
    Redirected(reply);
  } else if (transfer.status >= 200 && transfer.status < 300) {
    // Told at once: the body says nothing more and may take its time or never end.
    transfer.decided = true;
    Accepted(transfer);
  }
}

void Forwarder::Redirected(QNetworkReply* reply) {
  const QByteArray location = reply->rawHeader("Location");
  Transfer transfer = Drop(reply);
  const std::string code = "HTTP " + std::to_string(transfer.status);
  const QUrl relative = QUrl::fromEncoded(location, QUrl::StrictMode);
  const QUrl next = transfer.target.resolved(relative);
  if (location.isEmpty() || !relative.isValid() || !next.isValid()) {
    Refuse(transfer,
           code + " without a usable new location" +
               (location.isEmpty() ? "" : ": " + ShortenedAnswer(location.toStdString())));
    return;
  }
  // Only a redirect that keeps the method and body, to the server the user chose, is
  // followed: any other would send the station's data elsewhere, or not at all.
  const bool keepsPost = transfer.status == 307 || transfer.status == 308;
  const std::string shown = ShortenedAnswer(UrlForDisplay(next.toString().toStdString()), 300);
  if (keepsPost && SameOrigin(transfer.target, next) && transfer.redirects < kMostRedirects) {
    ++transfer.redirects;
    transfer.target = next;
    transfer.status = 0;
    transfer.retryAfter = std::chrono::milliseconds{0};
    Post(std::move(transfer));
  } else if (keepsPost && SameOrigin(transfer.target, next)) {
    Refuse(transfer, code + ": redirected more than " + std::to_string(kMostRedirects) +
                         " times, last to " + shown);
  } else {
    Refuse(transfer, code + ": redirected to " + shown + "; set that URL");
  }
}

void Forwarder::BodyArrived(QNetworkReply* reply) {
  const auto found = transfers_.find(reply);
  if (found == transfers_.end()) return;
  Transfer& transfer = found->second;
  const QByteArray part = reply->read(options_.answerLimit - transfer.received);
  transfer.received += part.size();
  if (transfer.text.size() < kReasonBytes)
    transfer.text += part.left(kReasonBytes - transfer.text.size());
  if (transfer.received >= options_.answerLimit) Conclude(reply, "an answer too long");
}

void Forwarder::Ended(QNetworkReply* reply) {
  if (!transfers_.contains(reply)) return;
  // A reply may end without having announced its headers (an error page, say).
  HeadersArrived(reply);
  if (!transfers_.contains(reply)) return;
  BodyArrived(reply);
  if (!transfers_.contains(reply)) return;
  Conclude(reply, ShortenedAnswer(reply->errorString().toStdString()));
}

Forwarder::Transfer Forwarder::Drop(QNetworkReply* reply) {
  auto node = transfers_.extract(reply);
  disconnect(reply, nullptr, this, nullptr);
  for (QTimer* timer : {node.mapped().whole, node.mapped().quiet}) {
    if (timer != nullptr) disconnect(timer, nullptr, this, nullptr);
  }
  node.mapped().whole = node.mapped().quiet = nullptr;
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
  return std::move(node.mapped());
}

void Forwarder::Conclude(QNetworkReply* reply, const std::string& reason) {
  if (!transfers_.contains(reply)) return;
  const Transfer transfer = Drop(reply);
  if (transfer.decided) return;
  if (transfer.status == 0) {
    Retry(transfer, reason.empty() ? "no answer" : reason, std::chrono::milliseconds{0});
    return;
  }
  const std::string text = ShortenedAnswer(transfer.text.toStdString());
  const std::string answer =
      "HTTP " + std::to_string(transfer.status) + (text.empty() ? "" : ": " + text);
  if (AsksToTryLater(transfer.status)) {
    Retry(transfer, answer, transfer.retryAfter);
  } else {
    Refuse(transfer, answer);
  }
}

void Forwarder::Accepted(const Transfer& transfer) {
  engine_.Succeeded(transfer.id);
  // A refusal explains the URL's state until the URL takes a frame again.
  if (transfer.url == lastRefusalUrl_) {
    lastRefusal_.clear();
    lastRefusalUrl_.clear();
  }
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::Refuse(const Transfer& transfer, const std::string& reason) {
  engine_.Refused(transfer.id, reason);
  lastRefusal_ = QString::fromStdString(engine_.LastRefusal());
  lastRefusalUrl_ = transfer.url;
  Log(QStringLiteral("refused: ") + lastRefusal_);
  emit Refused(lastRefusal_);
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::Retry(const Transfer& transfer, const std::string& reason,
                      std::chrono::milliseconds atLeast) {
  engine_.Failed(transfer.id, reason, Clock::now(), atLeast);
  Log(QStringLiteral("not sent, will retry: ") + LastProblem());
  emit StatusChanged(StatusText());
  Schedule();
}

std::unique_ptr<Forwarder> StartForwarding(const ForwardSettings& settings,
                                           ForwarderOptions options, std::string& problem,
                                           QObject* parent) {
  problem = StartProblem(settings);
  if (!problem.empty()) return nullptr;
  // The check above is our own reading of a URL; Qt, which sends, must read it alike.
  for (const std::string& text : settings.urls) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
      problem = "forwarding needs an http or https URL in place of \"" + UrlForDisplay(text) +
                "\" (" + UrlError(url) + ")";
      return nullptr;
    }
  }
  return std::make_unique<Forwarder>(settings, std::move(options), parent);
}

bool Drain(Forwarder& forwarder, std::chrono::milliseconds timeout, QEventLoop** running) {
  if (forwarder.Drained()) return true;
  if (!forwarder.NotForwarding().isEmpty()) return false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&forwarder, &Forwarder::StatusChanged, &loop, [&] {
    if (forwarder.Drained() || !forwarder.NotForwarding().isEmpty()) loop.quit();
  });
  deadline.start(timeout);
  if (running != nullptr) *running = &loop;
  loop.exec();
  if (running != nullptr) *running = nullptr;
  return forwarder.Drained();
}

}  // namespace kelvor::forward
