// The import's requests through QNetworkAccessManager, each page bounded in size and time,
// never sent off the configured server, and stored before the next is asked for.
#include "satnogs/satnogs_import.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <algorithm>

#include "archive/capture_add.h"
#include "archive/sqlite_archive.h"
#include "beacon/beacon_layout.h"
#include "sids/sids.h"
#include "version/version.h"

namespace kelvor::satnogs {
namespace {

using net::SecondsText;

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
      // A child, so that it moves along when the import is moved to a thread of its own.
      retry_(this) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &SatnogsImport::Ask);
}

SatnogsImport::~SatnogsImport() { DropExchange(); }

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
    std::optional<std::int64_t> before = archive_->ImportedUntil(key_);
    // A mark ahead of the present was set from an item of a station with a wrong clock:
    // it says nothing of what is in, so the import asks from the start again.
    if (before && *before > QDateTime::currentMSecsSinceEpoch()) before.reset();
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
  running_.start();
  page_ = QUrl(
      QString::fromStdString(TelemetryUrl(base, request_.norad, result_.askedFrom, request_.toMs)));
  asked_.insert(page_.toString());
  Say("asking SatNOGS DB for page 1");
  Ask();
}

void SatnogsImport::Ask() {
  // A Cancel from a handler of the progress just said comes before this.
  if (result_.finished) return;
  net::Request get;
  get.target = page_;
  get.version = kProgramVersion;
  // A redirect carries the token along: the exchange follows one only to the same server.
  get.headers = {{"Authorization", "Token " + QByteArray::fromStdString(request_.token)},
                 {"Accept", "application/json"}};
  exchange_ =
      new net::Exchange(*network_, std::move(get),
                        {options_.requestTimeout, options_.idleTimeout, options_.pageLimit}, this);
  connect(exchange_, &net::Exchange::Ended, this, &SatnogsImport::Ended);
  exchange_->Start();
}

void SatnogsImport::Ended() {
  if (exchange_ == nullptr) return;
  const net::Answer answer = exchange_->Result();
  DropExchange();
  if (answer.redirect != net::Answer::Redirect::kNone) {
    Fail("SatNOGS DB answered " + answer.redirectText +
         (answer.redirect == net::Answer::Redirect::kElsewhere
              ? "; not followed, so that the token stays with the server given"
              : std::string()));
    return;
  }
  if (answer.tlsRefused) {
    // A certificate refused now is refused on every try.
    Fail("SatNOGS DB's secure connection was refused (" + answer.problem + "); not tried again");
    return;
  }
  if (answer.tooLong) {
    Fail("SatNOGS DB sent a page longer than " +
         std::to_string(options_.pageLimit / (1024 * 1024)) + " MiB (" +
         std::to_string(options_.pageLimit) + " bytes); the pages before it are kept");
    return;
  }
  // A success cut off is no page: it counts as a network error and is asked for again.
  const int judged = answer.complete ? answer.status : 0;
  // Only a refusal's start is read for its words; a page goes to the parser as it is.
  const std::string text =
      judged >= 200 && judged < 300 ? std::string() : answer.body.left(4096).toStdString();
  const Verdict verdict =
      Judge(judged, answer.retryAfter, text, answer.problem, attempts_, options_.backoff);
  switch (verdict.action) {
    case Verdict::Action::kTake:
      Take(answer.body, answer.link);
      return;
    case Verdict::Action::kRetry:
      if (const std::string bound = RunBound(); !bound.empty()) {
        Fail(verdict.reason + "; " + bound);
        return;
      }
      Say(verdict.reason + "; asking again in " + net::SecondsText(verdict.wait));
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
  Page page = ParsePage(body);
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
  if (!target.isValid() || !net::SameOrigin(origin_, target)) {
    Fail("SatNOGS DB's next page is on another server (" + shown + "); it was not followed");
    return;
  }
  if (!asked_.insert(target.toString()).second) {
    Fail("SatNOGS DB's next page is one already read (" + shown + ")");
    return;
  }
  if (const std::string bound = RunBound(); !bound.empty()) {
    Fail(bound);
    return;
  }
  page_ = target;
  Say(CountsText(result_.counts) + "; asking for page " + std::to_string(result_.counts.pages + 1));
  Ask();
}

void SatnogsImport::Store(Page& page, bool last) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::uint64_t misdated = DropMisdated(page, now);
  archive_->Begin();
  try {
    ImportCounts counts = result_.counts;
    counts.misdated += misdated;
    archive::Origin origin;
    origin.source = std::string(kSource);
    for (const Item& item : page.items) {
      origin.timeText = item.timeText;
      origin.station = item.station;
      origin.frameIndex = PlaceOf(item);
      ++counts.frames;
      const bool beacon = item.frame.size() == beacon::kBeaconFrameLength;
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
      const std::int64_t ceiling = std::min(request_.toMs.value_or(now), now);
      if (const std::optional<std::int64_t> until = mark_->AfterPage(page.items, last, ceiling)) {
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

std::string SatnogsImport::RunBound() const {
  const std::string kept = " (the pages read are kept)";
  if (result_.counts.pages >= options_.mostPages) {
    return "stopped after " + archive::GroupedDigits(result_.counts.pages) +
           " pages, the most one import reads" + kept;
  }
  if (running_.isValid() && std::chrono::milliseconds(running_.elapsed()) >= options_.longestRun) {
    return "stopped after " + net::SecondsText(options_.longestRun) +
           ", the longest one import runs" + kept;
  }
  return {};
}

void SatnogsImport::Cancel() {
  if (result_.finished) return;
  DropExchange();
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
  retry_.stop();
  archive_.reset();
  if (result_.error.empty() && !result_.cancelled) Say(CountsText(result_.counts));
  emit Finished();
}

void SatnogsImport::Say(const std::string& text) {
  status_ = QString::fromStdString(Hidden(text, request_.token));
  emit Progress(status_);
}

void SatnogsImport::DropExchange() {
  if (exchange_ == nullptr) return;
  net::Exchange* exchange = exchange_;
  exchange_ = nullptr;
  disconnect(exchange, nullptr, this, nullptr);
  exchange->Abort();
  exchange->deleteLater();
}

}  // namespace kelvor::satnogs
