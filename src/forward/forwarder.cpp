// SiDS POSTs through QNetworkAccessManager, paced by the engine's due times.
#include "forward/forwarder.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include "forward/forwarding_status.h"
#include "version/version.h"

namespace kelvor::forward {

namespace {

// The logs in the data folder are the user's alone, like the queue beside them.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

QString DefaultDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/kelvor1";
}

std::string DryRunText(const PendingRequest& request) {
  return "POST " + request.url + "\n" + request.body + "\n";
}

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
  for (QNetworkReply* reply : std::as_const(replies_)) {
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
  }
}

void Forwarder::Submit(std::span<const std::uint8_t> frame, const std::string& rxTimeText) {
  if (engine_.Submit(frame, rxTimeText) == 0) return;
  emit StatusChanged(StatusText());
  Schedule();
}

QString Forwarder::StatusText() const {
  const QString reason = NotForwarding();
  return reason.isEmpty() ? QString::fromStdString(ForwardingCountsText(Counts(), dryRun_)) : reason;
}
QString Forwarder::NotForwarding() const {
  return QString::fromStdString(engine_.NotForwarding());
}
QString Forwarder::LastRefusal() const { return QString::fromStdString(engine_.LastRefusal()); }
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
  bool changed = false;
  for (const PendingRequest& request : due) {
    if (dryRun_) {
      WriteDryRun(DryRunText(request));
      engine_.Succeeded(request.id);
      changed = true;
    } else {
      Send(request);
    }
  }
  if (changed) emit StatusChanged(StatusText());
  Schedule();
}

void Forwarder::WriteDryRun(const std::string& text) {
  if (options_.dryRunOutput) {
    options_.dryRunOutput(text);
    return;
  }
  QDir().mkpath(options_.dataFolder);
  QFile log(options_.dataFolder + "/" + QString::fromUtf8(kDryRunLogName.data()));
  if (log.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile)) {
    log.write(text.data(), static_cast<qint64>(text.size()));
  }
}

void Forwarder::Log(const QString& line) {
  const QString path = options_.logFile.isEmpty()
                           ? options_.dataFolder + "/" + QString::fromUtf8(kLogName.data())
                           : options_.logFile;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile log(path);
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append, kPrivateFile)) return;
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss");
  log.write((stamp + " UTC " + line + "\n").toUtf8());
}

void Forwarder::Send(const PendingRequest& request) {
  QNetworkRequest post(QUrl(QString::fromStdString(request.url)));
  post.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  post.setHeader(QNetworkRequest::UserAgentHeader,
                 QString::fromStdString("kelvor1/" + options_.version));
  post.setTransferTimeout(static_cast<int>(options_.transferTimeout.count()));
  QNetworkReply* reply = network_->post(post, QByteArray::fromStdString(request.body));
  replies_.insert(reply);
  const std::uint64_t id = request.id;
  connect(reply, &QNetworkReply::finished, this, [this, reply, id] { Answered(reply, id); });
}

void Forwarder::Answered(QNetworkReply* reply, std::uint64_t id) {
  replies_.remove(reply);
  reply->deleteLater();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  // A server's explanation can be a whole HTML page: the first part says enough.
  const QByteArray answer = reply->read(4096);
  const std::string text = ShortenedAnswer(answer.toStdString());
  if (code == 0) {
    engine_.Failed(id, reply->errorString().toStdString(), Clock::now());
    Log("not sent, will retry: " + LastProblem());
  } else if (code >= 200 && code < 300) {
    engine_.Succeeded(id);
  } else if (code >= 500) {
    engine_.Failed(id, "HTTP " + std::to_string(code) + (text.empty() ? "" : ": " + text),
                   Clock::now());
    Log("not sent, will retry: " + LastProblem());
  } else {
    engine_.Refused(id, "HTTP " + std::to_string(code) + (text.empty() ? "" : ": " + text));
    Log("refused: " + LastRefusal());
    emit Refused(LastRefusal());
  }
  emit StatusChanged(StatusText());
  Schedule();
}

std::unique_ptr<Forwarder> StartForwarding(const ForwardSettings& settings,
                                           ForwarderOptions options, std::string& problem,
                                           QObject* parent) {
  problem = StartProblem(settings);
  if (!problem.empty()) return nullptr;
  return std::make_unique<Forwarder>(settings, std::move(options), parent);
}

bool Drain(Forwarder& forwarder, std::chrono::milliseconds timeout) {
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
  loop.exec();
  return forwarder.Drained();
}

}  // namespace kelvor::forward
