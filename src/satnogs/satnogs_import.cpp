// The import's requests through QNetworkAccessManager, each page bounded in size and time,
// never sent off the configured server, and stored before the next is asked for.
#include "satnogs/satnogs_import.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "forward/forwarder.h"
#include "sids/sids.h"
#include "version/version.h"

namespace kelvor::satnogs {

using forward::SecondsText;

namespace {

// The archive keys a frame that is not a beacon by its place in its source, and a network
// source has no order: the place is made from what the item is, so that the same frame
// from the same station at the same time is the same row on every import.
std::uint64_t PlaceOf(const Item& item) {
  std::string key = item.timeText + '\n' + item.station + '\n';
  key.append(item.frame.begin(), item.frame.end());
  // Half the range: SQLite keeps it as a positive integer.
  return archive::ContentHash(
             std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())) >>
         1;
}

}  // namespace

SatnogsImport::SatnogsImport(ImportRequest request, ImportOptions options, QObject* parent)
    : QObject(parent),
      request_(std::move(request)),
      options_(options),
      // Children, so that they move along when the import is moved to a thread of its own.
      retry_(this),
      whole_(this),
      quiet_(this) {
  for (QTimer* timer : {&retry_, &whole_, &quiet_}) timer->setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &SatnogsImport::Ask);
  connect(&whole_, &QTimer::timeout, this, [this] {
    cutShort_ = "no complete page within " + SecondsText(options_.requestTimeout);
    if (reply_ != nullptr) reply_->abort();
  });
  connect(&quiet_, &QTimer::timeout, this, [this] {
    cutShort_ = "nothing received for " + SecondsText(options_.idleTimeout);
    if (reply_ != nullptr) reply_->abort();
  });
}

SatnogsImport::~SatnogsImport() { DropReply(); }

void SatnogsImport::Start() {
  // The user information of the URL stays out of every request and every text: the token
  // is the only credential sent.
  const std::string base = sids::UrlWithoutUserInfo(ApiBase(request_.url));
  if (const std::string problem = sids::UrlProblem(base); !problem.empty()) {
    Fail("SatNOGS DB's URL " + sids::UrlForDisplay(request_.url) + " is not usable: " + problem);
    return;
  }
  // A token is one word of visible ASCII; anything else could break the request's headers.
  if (request_.token.empty() || std::any_of(request_.token.begin(), request_.token.end(),
                                            [](char c) { return c <= ' ' || c > '~'; })) {
    Fail("the SatNOGS DB token is empty or holds characters no token has");
    return;
  }
  origin_ = QUrl(QString::fromStdString(base));
  try {
    archive_ = archive::OpenSqliteArchive(request_.archivePath);
    key_ = ResumeKey(request_.norad, base);
    const std::optional<std::int64_t> before = archive_->ImportedUntil(key_);
    result_.askedFrom = request_.fromMs;
    if (!request_.fromMs && before) {
      result_.askedFrom = *before - kResumeOverlapMs;
      result_.resumed = true;
    }
    // A start after the mark leaves a gap the mark must not claim as imported.
    if (!(request_.fromMs && before && *request_.fromMs > *before)) mark_.emplace(before);
  } catch (const archive::ArchiveError& error) {
    Fail(error.what());
    return;
  }
  network_ = new QNetworkAccessManager(this);
  page_ = QUrl(
      QString::fromStdString(TelemetryUrl(base, request_.norad, result_.askedFrom, request_.toMs)));
  asked_.insert(page_.toString());
  Say("asking SatNOGS DB for page 1");
  Ask();
}

void SatnogsImport::Ask() {
  // A Cancel from a handler of the progress just said comes before this.
  if (result_.finished) return;
  QNetworkRequest get(page_);
  get.setRawHeader("Authorization", "Token " + QByteArray::fromStdString(request_.token));
  get.setRawHeader("Accept", "application/json");
  get.setHeader(QNetworkRequest::UserAgentHeader,
                QStringLiteral("kelvor1/") + QString::fromUtf8(kProgramVersion));
  // A redirect may carry the token along: only to the same server.
  get.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::SameOriginRedirectPolicy);
  get.setMaximumRedirectsAllowed(3);
  body_.clear();
  cutShort_.clear();
  reply_ = network_->get(get);
  connect(reply_, &QNetworkReply::readyRead, this, &SatnogsImport::BodyArrived);
  connect(reply_, &QNetworkReply::downloadProgress, this,
          [this] { quiet_.start(options_.idleTimeout); });
  connect(reply_, &QNetworkReply::finished, this, &SatnogsImport::Ended);
  whole_.start(options_.requestTimeout);
  quiet_.start(options_.idleTimeout);
}

void SatnogsImport::BodyArrived() {
  if (reply_ == nullptr) return;
  const QByteArray part = reply_->read(options_.pageLimit + 1 - body_.size());
  body_ += part;
  if (body_.size() > options_.pageLimit) {
    cutShort_ = "a page longer than " + std::to_string(options_.pageLimit / (1024 * 1024)) +
                " MiB (" + std::to_string(options_.pageLimit) + " bytes)";
    reply_->abort();
  }
}

void SatnogsImport::Ended() {
  if (reply_ == nullptr) return;
  if (cutShort_.empty()) BodyArrived();
  whole_.stop();
  quiet_.stop();
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QByteArray link = reply_->rawHeader("Link");
  const std::chrono::milliseconds retryAfter =
      forward::RetryAfterDelay(reply_->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
  const std::string networkError = reply_->errorString().toStdString();
  const bool complete = cutShort_.empty() && (reply_->error() == QNetworkReply::NoError ||
                                              status >= 300 || status < 200);
  DropReply();
  if (!cutShort_.empty() && body_.size() > options_.pageLimit) {
    Fail("SatNOGS DB sent " + cutShort_ + "; the pages before it are kept");
    return;
  }
  // A success cut off is no page: it counts as a network error and is asked for again.
  const int judged = complete ? status : 0;
  // Only a refusal's start is read for its words; a page goes to the parser as it is.
  const std::string text =
      judged >= 200 && judged < 300 ? std::string() : body_.left(4096).toStdString();
  const Verdict verdict =
      Judge(judged, retryAfter, text, cutShort_.empty() ? networkError : cutShort_, attempts_,
            options_.backoff);
  switch (verdict.action) {
    case Verdict::Action::kTake:
      Take(body_, link);
      return;
    case Verdict::Action::kRetry:
      Say(verdict.reason + "; asking again in " + SecondsText(verdict.wait));
      emit Waiting(status_);
      retry_.start(verdict.wait);
      return;
    case Verdict::Action::kStop:
      result_.tokenRefused = verdict.tokenRefused;
      Fail(verdict.reason);
      return;
  }
}

void SatnogsImport::Take(const QByteArray& body, const QByteArray& link) {
  const Page page = ParsePage(body);
  if (!page.error.empty()) {
    Fail("SatNOGS DB sent " + page.error + "; the pages before it are kept");
    return;
  }
  std::string next = NextLink(link.toStdString());
  if (next.empty()) next = page.next;
  const bool last = next.empty();
  try {
    Store(page, last);
  } catch (const archive::ArchiveError& error) {
    Fail(error.what());
    return;
  }
  if (last) {
    Finish();
    return;
  }
  const QUrl target = page_.resolved(QUrl(QString::fromStdString(next)));
  const std::string shown = sids::ShortenedAnswer(sids::UrlForDisplay(next), 300);
  if (!target.isValid() || !forward::SameOrigin(origin_, target)) {
    Fail("SatNOGS DB's next page is on another server (" + shown + "); it was not followed");
    return;
  }
  if (!asked_.insert(target.toString()).second) {
    Fail("SatNOGS DB's next page is one already read (" + shown + ")");
    return;
  }
  page_ = target;
  Say(CountsText(result_.counts) + "; asking for page " + std::to_string(result_.counts.pages + 1));
  Ask();
}

void SatnogsImport::Store(const Page& page, bool last) {
  archive_->Begin();
  try {
    ImportCounts counts = result_.counts;
    archive::Origin origin;
    origin.source = std::string(kSource);
    for (const Item& item : page.items) {
      origin.timeText = item.timeText;
      origin.station = item.station;
      origin.frameIndex = PlaceOf(item);
      ++counts.frames;
      const bool beacon = item.frame.size() == kBeaconFrameLength;
      if (beacon) ++counts.beacons;
      switch (archive_->Add(item.frame, origin)) {
        case archive::Outcome::kNewBeacon:
          ++counts.newBeacons;
          break;
        case archive::Outcome::kNewReception:
          ++counts.receptions;
          break;
        case archive::Outcome::kKnown:
        case archive::Outcome::kFrame:
          break;
      }
    }
    if (mark_) {
      if (const std::optional<std::int64_t> until = mark_->AfterPage(page.items, last)) {
        archive_->SetImportedUntil(key_, *until);
      }
    }
    archive_->Commit();
    ++counts.pages;
    counts.skipped += page.skipped;
    if (result_.firstSkip.empty()) result_.firstSkip = page.firstSkip;
    result_.counts = counts;
  } catch (...) {
    archive_->Rollback();
    throw;
  }
}

void SatnogsImport::Cancel() {
  if (result_.finished) return;
  DropReply();
  retry_.stop();
  result_.cancelled = true;
  Say("cancelled after " + CountsText(result_.counts));
  Finish();
}

void SatnogsImport::Fail(const std::string& reason) {
  result_.error = Hidden(reason, request_.token);
  Say(result_.error);
  Finish();
}

void SatnogsImport::Finish() {
  if (result_.finished) return;
  result_.finished = true;
  whole_.stop();
  quiet_.stop();
  retry_.stop();
  archive_.reset();
  if (result_.error.empty() && !result_.cancelled) Say(CountsText(result_.counts));
  emit Finished();
}

void SatnogsImport::Say(const std::string& text) {
  status_ = QString::fromStdString(Hidden(text, request_.token));
  emit Progress(status_);
}

void SatnogsImport::DropReply() {
  if (reply_ == nullptr) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  disconnect(reply, nullptr, this, nullptr);
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
}

}  // namespace kelvor::satnogs
