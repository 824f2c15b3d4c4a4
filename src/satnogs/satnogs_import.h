// One import of a satellite's telemetry from SatNOGS DB into the archive, driven by Qt
// Network on the event loop of the thread it lives on: page after page, each committed
// with the resume mark in one transaction, so that a cancel or a crash loses no page
// already stored.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "archive/archive.h"
#include "net/http_exchange.h"
#include "satnogs/telemetry_pages.h"
#include "sids/forward_engine.h"

class QNetworkAccessManager;

namespace kelvor::satnogs {

struct ImportRequest {
  std::string archivePath;
  int norad = 0;
  std::optional<std::int64_t> fromMs;  // unset: from the resume mark (less an hour), if any
  std::optional<std::int64_t> toMs;    // unset: up to now
  std::string token;
  std::string url{kDefaultApiUrl};  // the API's root, as the user gave it
};

struct ImportOptions {
  sids::Backoff backoff;  // when a server asks to wait without saying how long, or fails
  std::int64_t pageLimit = kPageLimit;
  // A page's bounds: all of it, and the longest spell with no byte.
  std::chrono::milliseconds requestTimeout{std::chrono::minutes(10)};
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  // One run's bounds, so that a server whose next links never end cannot hold a script for
  // ever; the pages read are kept.
  std::uint64_t mostPages = kMostPagesPerRun;
  std::chrono::milliseconds longestRun = kLongestRun;
};

struct ImportResult {
  ImportCounts counts;
  bool finished = false;
  bool cancelled = false;
  bool tokenRefused = false;
  std::string error;                      // why the import stopped short; empty when it did not
  std::string firstSkip;                  // why the first skipped item was skipped
  std::optional<std::int64_t> askedFrom;  // the start the first page was asked from
  bool resumed = false;                   // askedFrom came from an earlier import's mark

  bool Ok() const { return finished && !cancelled && error.empty(); }
};

class SatnogsImport : public QObject {
  Q_OBJECT

 public:
  SatnogsImport(ImportRequest request, ImportOptions options = {}, QObject* parent = nullptr);
  ~SatnogsImport() override;

  // Opens the archive and asks for the first page; Finished follows, however it goes.
  void Start();
  // Stops asking; the pages stored stay. Finished follows at once.
  void Cancel();

  const ImportResult& Result() const { return result_; }
  // "page 3: 240 frames, ..." or why it waits, as the status line shows it.
  QString StatusText() const { return status_; }

 signals:
  void Progress(const QString& statusText);
  // The server asked to wait, or failed and is asked again later: why, and for how long.
  void Waiting(const QString& why);
  void Finished();

 private:
  void Ask();
  void Ended();
  void Take(const QByteArray& body, const QByteArray& link);
  void Store(Page& page, bool last);
  void Fail(const std::string& reason);
  // Why this run must not ask for another page (its page or time bound); empty if none.
  std::string RunBound() const;
  void Finish();
  void Say(const std::string& text);
  void DropExchange();

  ImportRequest request_;
  ImportOptions options_;
  ImportResult result_;
  std::unique_ptr<archive::Archive> archive_;
  std::string key_;
  std::optional<ResumeMark> mark_;  // unset: this import keeps no mark
  QUrl origin_;
  QUrl page_;  // the page asked for now
  std::set<QString> asked_;
  Attempts attempts_;
  QNetworkAccessManager* network_ = nullptr;
  net::Exchange* exchange_ = nullptr;
  QTimer retry_;
  QElapsedTimer running_;
  QString status_;
};

}  // namespace kelvor::satnogs
