// SiDS POSTs through QNetworkAccessManager, paced by the engine's due times, each bounded
// in time and answer size and never redirected off the configured server.
#include "forward/forwarder.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>
#include <algorithm>

#include "forward/forwarding_status.h"
#include "net/private_file.h"
#include "platform/file_paths.h"
#include "version/version.h"

namespace kelvor::forward {

using net::kPrivateFile;
using sids::Clock;
using sids::ForwardEngine;
using sids::ForwardSettings;
using sids::PendingRequest;
using sids::ShortenedAnswer;
using sids::StartProblem;
using sids::UrlForDisplay;

namespace {

// Only dryRun comes from the settings: a dry run's engine is built with persist false, and
// everything else comes from the completed forwarder options.
sids::ForwardEngine::Options EngineOptions(const sids::ForwardSettings& settings,
                                           const ForwarderOptions& options) {
  sids::ForwardEngine::Options engine;
  engine.dataFolder = options.dataFolder.toStdString();
  engine.backoff = options.backoff;
  engine.version = options.version;
  engine.persist = !settings.dryRun;
  engine.inFlightPerUrl = options.inFlightPerUrl;
  return engine;
}

// Fills the two options whose empty value means "use the default".
ForwarderOptions Completed(ForwarderOptions options) {
  if (options.dataFolder.isEmpty()) options.dataFolder = DefaultDataFolder();
  if (options.version.empty()) options.version = kProgramVersion;
  return options;
}

}  // namespace

QString DefaultDataFolder() { return QString::fromStdString(platform::UserDataFolder()); }

std::string DryRunText(const sids::PendingRequest& request) {
  return "POST " + sids::UrlForDisplay(request.url) + "\n" + request.body + "\n";
}

namespace {

// Statuses that say "not now" rather than "not this".
bool AsksToTryLater(int status) {
  // 408, 425, 429 and every 5xx are retried; Conclude refuses any other non-2xx status.
  return status == 408 || status == 425 || status == 429 || status >= 500;
}

// The most of an answer kept for a reason; ShortenedAnswer keeps far less.
constexpr qsizetype kReasonBytes = 4096;

}  // namespace

// options_ is declared before engine_, so EngineOptions reads the completed options_, not the
// moved-from parameter.
Forwarder::Forwarder(const sids::ForwardSettings& settings, ForwarderOptions options,
                     QObject* parent)
    : QObject(parent),
      options_(Completed(std::move(options))),
      dryRun_(settings.dryRun),
      engine_(settings, EngineOptions(settings, options_)) {
  // A dry run creates no network manager; network_ stays null, and Send, which dereferences it, is
  // reached from Pump only when dryRun_ is false.
  if (!dryRun_) network_ = new QNetworkAccessManager(this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &Forwarder::Pump);
  databaseTimer_.setSingleShot(true);
  connect(&databaseTimer_, &QTimer::timeout, this, &Forwarder::RetryDatabase);
  // If the engine found the lock held, lockTimer_ repeats every lockRetry (it is not single-shot)
  // until RetryLock stops it.
  TakeNotices();
  if (engine_.LockBusy()) {
    connect(&lockTimer_, &QTimer::timeout, this, &Forwarder::RetryLock);
    lockTimer_.start(options_.lockRetry);
  }
  // Requests a previous run left in the queue go out as soon as the loop runs.
  Schedule();
}

void Forwarder::RetryLock() {
  // Keeps waiting only when the lock was not taken and is still reported busy; otherwise the
  // retries end and the notices, status and queue catch up.
  if (!engine_.TryLock() && engine_.LockBusy()) return;
  lockTimer_.stop();
  TakeNotices();
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::RetryDatabase() {
  // databaseTimer_ is single-shot; Schedule starts it again if the engine still waits after this
  // attempt.
  engine_.RetryWrites();
  LogStop();
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::TakeNotices() {
  // Notices are moved out of the engine, each written to the log and kept in notices_ for
  // Notices().
  for (std::string& notice : engine_.TakeNotices()) {
    Log(QString::fromStdString(notice));
    notices_.push_back(std::move(notice));
  }
  LogStop();
}

void Forwarder::LogStop() {
  // stopLogged_ keeps the stop reason to one log line per forwarder; nothing is logged while the
  // lock is busy, since RetryLock may still resume forwarding.
  if (stopLogged_ || engine_.NotForwarding().empty() || engine_.LockBusy()) return;
  stopLogged_ = true;
  Log(NotForwarding());
}

Forwarder::~Forwarder() {
  // Cut loose first: an aborted exchange must not reach a half-destroyed us.
  for (auto& [exchange, transfer] : transfers_) {
    // The exchanges are children of this object, so QObject deletes them after this body; here
    // they are only disconnected and aborted.
    disconnect(exchange, nullptr, this, nullptr);
    exchange->Abort();
  }
}

void Forwarder::Submit(std::span<const std::uint8_t> frame, const std::string& rxTimeText) {
  // A zero from the engine means no request came of the frame, so neither status nor schedule
  // changes.
  if (engine_.Submit(frame, rxTimeText) == 0) return;
  emit StatusChanged(StatusText());
  Schedule();
}

QString Forwarder::StatusText() const {
  // A stop reason replaces the counts entirely; otherwise the counts are followed by "; " and the
  // engine's wait description when it has one.
  const QString reason = NotForwarding();
  if (!reason.isEmpty()) return reason;
  const std::string counts = ForwardingCountsText(Counts(), dryRun_);
  const std::string waiting = engine_.WaitingFor();
  return QString::fromStdString(waiting.empty() ? counts : counts + "; " + waiting);
}
QString Forwarder::NotForwarding() const { return QString::fromStdString(engine_.NotForwarding()); }
QString Forwarder::LastProblem() const { return QString::fromStdString(engine_.LastProblem()); }

void Forwarder::Schedule() {
  LogStop();
  // While the engine waits on database writes no send timer is set; the wait text is logged once
  // per waiting spell, and waitLogged_ resets when waiting ends.
  if (engine_.Waiting()) {
    // Nothing is due meanwhile; the writes are tried again off this call.
    if (!waitLogged_) Log(QString::fromStdString(engine_.WaitingFor()));
    waitLogged_ = true;
    if (!databaseTimer_.isActive()) databaseTimer_.start(options_.databaseRetry);
    return;
  }
  waitLogged_ = false;
  const sids::Clock::time_point now = sids::Clock::now();
  const std::optional<sids::Clock::time_point> due = engine_.NextDue(now);
  if (!due) return;
  // Rounded up so the timer never fires before the due time, e.g. a request due 0.3 ms from now
  // waits 1 ms.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
  // A running timer that fires no later than the new due time is kept; only an earlier due time
  // restarts it, so the one timer follows the soonest request.
  if (timer_.isActive() && timer_.remainingTimeAsDuration() <= wait) return;
  timer_.start(wait);
}

void Forwarder::Pump() {
  // In a dry run each request is written and reported as accepted at once, without any network.
  const std::vector<sids::PendingRequest> due = engine_.TakeDue(sids::Clock::now());
  for (const sids::PendingRequest& request : due) {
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
  // An injected dryRunOutput receives every request; otherwise the text is appended to
  // kDryRunLogName in the data folder, which is created if needed, and it is dropped when the file
  // cannot be opened.
  if (options_.dryRunOutput) {
    options_.dryRunOutput(text);
    return;
  }
  QDir().mkpath(options_.dataFolder);
  QFile log(options_.dataFolder + QLatin1Char('/') + QString::fromUtf8(kDryRunLogName.data()));
  if (log.open(QIODevice::WriteOnly | QIODevice::Append, net::kPrivateFile)) {
    log.write(text.data(), static_cast<qint64>(text.size()));
  }
}

void Forwarder::Log(const QString& line) {
  // The path is options_.logFile or forward.log in the data folder; lines are appended as
  // "yyyy-MM-dd HH:mm:ss UTC <line>", so earlier runs' lines remain.
  const QString path = options_.logFile.isEmpty() ? options_.dataFolder + QLatin1Char('/') +
                                                        QString::fromUtf8(kLogName.data())
                                                  : options_.logFile;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile log(path);
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append, net::kPrivateFile)) return;
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  log.write((stamp + QStringLiteral(" UTC ") + line + QLatin1Char('\n')).toUtf8());
}

void Forwarder::Send(const sids::PendingRequest& request) {
  Transfer transfer;
  transfer.id = request.id;
  transfer.url = request.url;
  // Parsed in strict mode; a URL that is invalid or has no host is refused outright rather than
  // retried.
  const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    // Sending could only fail the same way every time.
    Refuse(transfer, "not a URL to send to: " + net::UrlError(url));
    return;
  }
  net::Request post;
  post.method = net::Request::Method::kPost;
  // The target drops user name and password; they travel only in the Authorization header below,
  // as Basic with base64 of "user:password".
  post.target = url.adjusted(QUrl::RemoveUserInfo);
  post.body = QByteArray::fromStdString(request.body);
  post.version = options_.version;
  post.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // The user information goes as a header of its own, so that no error text Qt makes
  // from the URL can carry the password.
  if (!url.userInfo().isEmpty()) {
    post.headers.emplace_back(
        "Authorization",
        "Basic " + (url.userName() + QLatin1Char(':') + url.password()).toUtf8().toBase64());
  }
  // The exchange is a child of this forwarder and gets the request, idle and answer bounds; it
  // enters transfers_ before Start, so both of its signals find its Transfer.
  auto* exchange = new net::Exchange(
      *network_, std::move(post),
      {options_.requestTimeout, options_.idleTimeout, options_.answerLimit}, this);
  connect(exchange, &net::Exchange::HeadersArrived, this,
          [this, exchange](int status) { HeadersArrived(exchange, status); });
  connect(exchange, &net::Exchange::Ended, this, [this, exchange] { Conclude(exchange); });
  transfers_.emplace(exchange, std::move(transfer));
  exchange->Start();
}

void Forwarder::HeadersArrived(net::Exchange* exchange, int status) {
  const auto found = transfers_.find(exchange);
  // Any 2xx status accepts the request as soon as the headers arrive, and decided keeps Conclude
  // from reporting it again; any other status waits for Conclude.
  if (found == transfers_.end() || status < 200 || status >= 300) return;
  // Told at once: the body says nothing more and may take its time or never end.
  found->second.decided = true;
  Accepted(found->second);
}

void Forwarder::Conclude(net::Exchange* exchange) {
  // Extracting removes the entry, so a second Ended for the same exchange finds nothing;
  // deleteLater frees the exchange once control is back in the event loop.
  auto node = transfers_.extract(exchange);
  if (node.empty()) return;
  const Transfer& transfer = node.mapped();
  const net::Answer answer = exchange->Result();
  exchange->deleteLater();
  if (transfer.decided) return;
  using Redirect = net::Answer::Redirect;
  // A redirect is refused, never followed; for kElsewhere the reason adds a hint to configure that
  // URL instead.
  if (answer.redirect != Redirect::kNone) {
    Refuse(transfer,
           answer.redirectText + (answer.redirect == Redirect::kElsewhere ? "; set that URL" : ""));
    return;
  }
  // Status 0 means no HTTP status arrived; it is retried with no minimum delay, leaving the delay
  // to the engine.
  if (answer.status == 0) {
    Retry(transfer, answer.problem.empty() ? "no answer" : answer.problem,
          std::chrono::milliseconds{0});
    return;
  }
  // At most kReasonBytes of the body go into the reason, e.g. a 503 becomes "HTTP 503: <text>" and
  // a retry at least answer.retryAfter later, while a 400 becomes a refusal.
  const std::string text = sids::ShortenedAnswer(answer.body.left(kReasonBytes).toStdString());
  const std::string said =
      "HTTP " + std::to_string(answer.status) + (text.empty() ? "" : ": " + text);
  if (AsksToTryLater(answer.status)) {
    Retry(transfer, said, answer.retryAfter);
  } else {
    Refuse(transfer, said);
  }
}

void Forwarder::Accepted(const Transfer& transfer) {
  // The standing refusal is cleared only by a success at the same URL, so one server's refusal
  // outlives successes at another.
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
  // lastRefusal_ takes the engine's wording of the refusal, not reason as passed in.
  lastRefusal_ = QString::fromStdString(engine_.LastRefusal());
  lastRefusalUrl_ = transfer.url;
  Log(QStringLiteral("refused: ") + lastRefusal_);
  emit Refused(lastRefusal_);
  emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::Retry(const Transfer& transfer, const std::string& reason,
                      std::chrono::milliseconds atLeast) {
  // atLeast (a server's retryAfter, or 0) is handed to the engine as the shortest delay before
  // this request is due again.
  engine_.Failed(transfer.id, reason, sids::Clock::now(), atLeast);
  Log(QStringLiteral("not sent, will retry: ") + LastProblem());
  emit StatusChanged(StatusText());
  Schedule();
}

std::unique_ptr<Forwarder> StartForwarding(const sids::ForwardSettings& settings,
                                           ForwarderOptions options, std::string& problem,
                                           QObject* parent) {
  // StartProblem checks the settings first; each URL must then also parse under Qt's strict mode,
  // or Send would refuse every request to it.
  problem = sids::StartProblem(settings);
  if (!problem.empty()) return nullptr;
  // The check above is our own reading of a URL; Qt, which sends, must read it alike.
  for (const std::string& text : settings.urls) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
      problem = "forwarding needs an http or https URL in place of \"" + sids::UrlForDisplay(text) +
                "\" (" + net::UrlError(url) + ")";
      return nullptr;
    }
  }
  return std::make_unique<Forwarder>(settings, std::move(options), parent);
}

bool Drain(Forwarder& forwarder, std::chrono::milliseconds timeout, QEventLoop** running) {
  // Returns at once when nothing is queued, and returns false without waiting when forwarding has
  // stopped, since the queue could not shrink then.
  if (forwarder.Drained()) return true;
  if (!forwarder.NotForwarding().isEmpty()) return false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Every status change re-checks both end conditions; the single-shot deadline ends the loop
  // otherwise, and the result is read afterwards, so a queue that empties just as the deadline
  // passes still returns true.
  QObject::connect(&forwarder, &Forwarder::StatusChanged, &loop, [&] {
    if (forwarder.Drained() || !forwarder.NotForwarding().isEmpty()) loop.quit();
  });
  deadline.start(timeout);
  if (running != nullptr) *running = &loop;
  loop.exec();
  // Cleared once exec returns, so the caller is not left pointing at this function's local loop.
  if (running != nullptr) *running = nullptr;
  return forwarder.Drained();
}

}  // namespace kelvor::forward
