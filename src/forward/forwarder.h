// The forwarder the window and kelvor1-decode feed with received beacons: it sends the
// engine's requests with Qt Network on the event loop (or writes them, in a dry run) and
// tells the status line how far it got. Nothing here waits for the network.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sids/forward_engine.h"
#include "sids/sids.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvor::forward {

// The folder of the sent memory, the queue and the dry-run log: kelvor1 in the user's
// data folder (~/.local/share/kelvor1), shared by the window and kelvor1-decode.
QString DefaultDataFolder();

inline constexpr std::string_view kDryRunLogName = "forward-dry-run.log";
// Refusals and failed attempts, one line each with its UTC time.
inline constexpr std::string_view kLogName = "forward.log";

struct ForwarderOptions {
  QString dataFolder;  // empty: DefaultDataFolder()
  Backoff backoff;
  std::string version;  // empty: this program's version
  std::chrono::milliseconds transferTimeout{std::chrono::seconds(60)};
  int inFlightPerUrl = 4;
  QString logFile;  // empty: forward.log in the data folder
  // How often a forwarder that found another program forwarding from the data folder
  // tries the folder's lock again.
  std::chrono::milliseconds lockRetry{std::chrono::minutes(1)};
  // Where a dry run puts each request ("POST <url>\n<body>\n"); unset: appended to the
  // dry-run log in the data folder.
  std::function<void(const std::string&)> dryRunOutput;
};

// The text a dry run writes for one request.
std::string DryRunText(const PendingRequest& request);

class Forwarder : public QObject {
  Q_OBJECT

 public:
  // Use StartForwarding, which checks the settings first.
  Forwarder(const ForwardSettings& settings, ForwarderOptions options, QObject* parent = nullptr);
  ~Forwarder() override;

  // One beacon frame (KISS type byte at offset 0) from any source. rxTimeText is the
  // reception time, "YYYY-MM-DD HH:MM:SS" in UTC; with anything else the frame is not sent.
  void Submit(std::span<const std::uint8_t> frame, const std::string& rxTimeText);

  ForwardCounts Counts() const { return engine_.Counts(); }
  // "forwarded N, queued M, refused K" (in a dry run "dry run: written N, queued M"); while
  // nothing can be sent, why not ("forwarding is already running (process N)", ...).
  QString StatusText() const;
  // Why nothing is sent, empty while forwarding (see ForwardEngine::NotForwarding).
  QString NotForwarding() const;
  // Another program forwards from the data folder; the lock is tried again every
  // lockRetry, and frames submitted meanwhile wait in memory.
  bool LockBusy() const { return engine_.LockBusy(); }
  // What loading the data folder found (damaged lines), once; also in the log.
  const std::vector<std::string>& Notices() const { return notices_; }
  // The newest refusal, "<url>: HTTP 400: <the server's text, shortened>"; empty if none.
  QString LastRefusal() const;
  // The newest network or disk trouble, for a log; empty if none.
  QString LastProblem() const;
  bool Drained() const { return engine_.Counts().queued == 0; }
  bool DryRun() const { return dryRun_; }

 signals:
  // After every change of the counts.
  void StatusChanged(const QString& statusText);
  void Refused(const QString& refusal);

 private:
  void Schedule();
  void Pump();
  void Send(const PendingRequest& request);
  void Answered(QNetworkReply* reply, std::uint64_t id);
  void WriteDryRun(const std::string& text);
  void Log(const QString& line);
  void RetryLock();
  void TakeNotices();
  // Says once in the log that forwarding stopped, and why.
  void LogStop();

  ForwarderOptions options_;
  bool dryRun_;
  ForwardEngine engine_;
  QNetworkAccessManager* network_ = nullptr;
  QSet<QNetworkReply*> replies_;
  QTimer timer_;
  QTimer lockTimer_;
  std::vector<std::string> notices_;
  bool stopLogged_ = false;
};

// A running forwarder, or nullptr and problem set (StartProblem's words) when the
// settings are not complete.
std::unique_ptr<Forwarder> StartForwarding(const ForwardSettings& settings,
                                           ForwarderOptions options, std::string& problem,
                                           QObject* parent = nullptr);

// Runs the event loop until the forwarder's queue is empty, forwarding has stopped or
// timeout has passed. Returns true when every frame left the queue (accepted or refused).
bool Drain(Forwarder& forwarder, std::chrono::milliseconds timeout);

}  // namespace kelvor::forward
