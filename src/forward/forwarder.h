// The forwarder the window and kelvor1-decode feed with received beacons: it sends the
// engine's requests with Qt Network on the event loop (or writes them, in a dry run) and
// tells the status line how far it got. Nothing here waits for the network, and no
// server's answer is read past a bound or followed to another host.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/http_exchange.h"
#include "sids/forward_engine.h"
#include "sids/sids.h"

class QEventLoop;
class QNetworkAccessManager;

namespace kelvor::forward {

// The folder of the sent memory, the queue and the dry-run log: kelvor1 in the user's
// data folder (~/.local/share/kelvor1), shared by the window and kelvor1-decode.
QString DefaultDataFolder();

inline constexpr std::string_view kDryRunLogName = "forward-dry-run.log";
// Refusals and failed attempts, one line each with its UTC time.
inline constexpr std::string_view kLogName = "forward.log";

struct ForwarderOptions {
  QString dataFolder;  // empty: DefaultDataFolder()
  sids::Backoff backoff;
  std::string version;  // empty: this program's version
  // A request's bounds: all of it, and the longest spell with no byte either way. Past
  // either, before the status arrived, it is a network error and tried again later. (Qt
  // shows no byte of an answer before its headers are complete: a server dripping its
  // headers counts as quiet.)
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
  // The most of an answer that is read; then the request is cut off. The status, read
  // with the headers, still decides.
  qint64 answerLimit = 64 * 1024;
  int inFlightPerUrl = 4;
  QString logFile;  // empty: forward.log in the data folder
  // How often a forwarder that found another program forwarding from the data folder
  // tries the folder's lock again.
  std::chrono::milliseconds lockRetry{std::chrono::minutes(1)};
  // How often changes that wait for another program holding the database are tried again.
  std::chrono::milliseconds databaseRetry{250};
  // Where a dry run puts each request ("POST <url>\n<body>\n"); unset: appended to the
  // dry-run log in the data folder.
  std::function<void(const std::string&)> dryRunOutput;
};

// The text a dry run writes for one request (the URL as UrlForDisplay shows it).
std::string DryRunText(const sids::PendingRequest& request);

class Forwarder : public QObject {
  Q_OBJECT

 public:
  // Use StartForwarding, which checks the settings first.
  Forwarder(const sids::ForwardSettings& settings, ForwarderOptions options,
            QObject* parent = nullptr);
  ~Forwarder() override;

  // One beacon frame (KISS type byte at offset 0) from any source. rxTimeText is the
  // reception time, "YYYY-MM-DD HH:MM:SS" in UTC; with anything else the frame is not sent.
  void Submit(std::span<const std::uint8_t> frame, const std::string& rxTimeText);

  sids::ForwardCounts Counts() const { return engine_.Counts(); }
  // "forwarded N, queued M, refused K" (in a dry run "dry run: written N, queued M"); while
  // nothing can be sent, why not ("forwarding is already running (process N)", ...).
  QString StatusText() const;
  // Why nothing is sent, empty while forwarding (see ForwardEngine::NotForwarding).
  QString NotForwarding() const;
  // Another program forwards from the data folder, or held the database at start; the
  // lock and the database are tried again every lockRetry, and frames submitted meanwhile
  // wait in memory.
  bool LockBusy() const { return engine_.LockBusy(); }
  // What loading the data folder found (damaged lines), once; also in the log.
  const std::vector<std::string>& Notices() const { return notices_; }
  // The newest refusal, "<url>: HTTP 400: <the server's text, shortened>", until a later
  // frame to that URL is accepted; empty when there is none standing.
  QString LastRefusal() const { return lastRefusal_; }
  // The newest refusal of the whole run, standing or not: what an exit status owes a reason.
  QString NewestRefusal() const { return QString::fromStdString(engine_.LastRefusal()); }
  // The newest network or disk trouble, for a log; empty if none.
  QString LastProblem() const;
  bool Drained() const { return engine_.Counts().queued == 0; }
  bool DryRun() const { return dryRun_; }

 signals:
  // After every change of the counts.
  void StatusChanged(const QString& statusText);
  // Each refusal, as LastRefusal says it.
  void Refused(const QString& refusal);

 private:
  // One queued request on the wire, across the redirects it follows.
  struct Transfer {
    std::uint64_t id = 0;
    std::string url;       // as configured, user information included
    bool decided = false;  // the engine has been told; the rest is drained and dropped
  };

  void Schedule();
  void Pump();
  void Send(const sids::PendingRequest& request);
  void HeadersArrived(net::Exchange* exchange, int status);
  void Conclude(net::Exchange* exchange);
  void Accepted(const Transfer& transfer);
  void Refuse(const Transfer& transfer, const std::string& reason);
  void Retry(const Transfer& transfer, const std::string& reason,
             std::chrono::milliseconds atLeast);
  void WriteDryRun(const std::string& text);
  void Log(const QString& line);
  void RetryLock();
  void RetryDatabase();
  void TakeNotices();
  // Says once in the log that forwarding stopped, and why.
  void LogStop();

  ForwarderOptions options_;
  bool dryRun_;
  sids::ForwardEngine engine_;
  QNetworkAccessManager* network_ = nullptr;
  std::map<net::Exchange*, Transfer> transfers_;
  QTimer timer_;
  QTimer lockTimer_;
  QTimer databaseTimer_;
  bool waitLogged_ = false;
  std::vector<std::string> notices_;
  bool stopLogged_ = false;
  QString lastRefusal_;
  std::string lastRefusalUrl_;
};

// A running forwarder, or nullptr and problem set (StartProblem's words) when the
// settings are not complete.
std::unique_ptr<Forwarder> StartForwarding(const sids::ForwardSettings& settings,
                                           ForwarderOptions options, std::string& problem,
                                           QObject* parent = nullptr);

// Runs the event loop until the forwarder's queue is empty, forwarding has stopped or
// timeout has passed. Returns true when every frame left the queue (accepted or refused).
// running, when given, points at the loop while it runs, so that a caller woken by
// something else (a stop signal) can quit it.
bool Drain(Forwarder& forwarder, std::chrono::milliseconds timeout, QEventLoop** running = nullptr);

}  // namespace kelvor::forward
