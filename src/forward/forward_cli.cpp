// The start and the drain at the end of a kelvor1-decode forwarding run.
#include "forward/forward_cli.h"

#include <QCoreApplication>

#include "forward/forward_settings_store.h"
#include "forward/forwarding_status.h"

namespace kelvor::forward {

using sids::ForwardCliOptions;
using sids::ForwardCounts;
using sids::ForwardSettings;
using sids::kDefaultForwardTimeout;

namespace {

// Writes the bytes as they are, with no formatting and no newline added, so a '%' in the text is
// printed unchanged.
void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

std::unique_ptr<ForwardRun> ForwardRun::Start(const sids::ForwardCliOptions& options,
                                              std::string& problem, ForwarderOptions base) {
  // A QCoreApplication is made only when none exists; otherwise application_ stays empty and the
  // one already running is used.
  std::unique_ptr<ForwardRun> run(new ForwardRun());
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps references to these for the application's whole life.
    static int argc = 1;
    static char name[] = "kelvor1-decode";
    static char* argv[] = {name, nullptr};
    run->application_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  sids::ForwardSettings settings = LoadForwardSettings();
  settings.enabled = true;
  if (options.callsign) settings.callsign = *options.callsign;
  // Applied after the override, so a callsign from the command line and a saved one both pass
  // through StationCallsign.
  settings.callsign = sids::StationCallsign(settings.callsign);
  if (options.latitude) settings.latitude = *options.latitude;
  if (options.longitude) settings.longitude = *options.longitude;
  if (options.noradId) settings.noradId = *options.noradId;
  // An empty URL list on the command line keeps the saved URLs rather than clearing them.
  if (!options.urls.empty()) settings.urls = options.urls;
  // The saved dry-run switch still holds, writing to its log; --dry-run prints instead.
  if (options.dryRun) {
    settings.dryRun = true;
    // An output the caller already set in base is kept; only without one does dry-run text go to
    // stdout.
    if (!base.dryRunOutput) {
      base.dryRunOutput = [](const std::string& text) { Print(stdout, text); };
    }
  }
  // On failure StartForwarding leaves its message in problem, and the run, with any application it
  // made, is destroyed.
  run->forwarder_ = StartForwarding(settings, std::move(base), problem);
  if (!run->forwarder_) return nullptr;
  // Another program forwarding from the same folder would send every frame a second
  // time; a run from cron tries again next time rather than waiting here.
  if (const QString reason = run->forwarder_->NotForwarding(); !reason.isEmpty()) {
    problem = reason.toStdString();
    return nullptr;
  }
  // Without a --timeout value the run waits up to kDefaultForwardTimeout.
  run->timeout_ = options.timeout.value_or(sids::kDefaultForwardTimeout);
  return run;
}

ForwardRun::~ForwardRun() {
  // The observer holds a reference to *forwarder_, so it goes first.
  observer_.reset();
  forwarder_.reset();  // before the application it lives in
}

app::FrameObserver* ForwardRun::Observer(app::FrameObserver* next) {
  // Each call replaces and destroys the previous observer; the pointer stays valid until the next
  // call or the run's end.
  observer_ = std::make_unique<ForwardingObserver>(*forwarder_, next);
  return observer_.get();
}

int ForwardRun::Finish(std::FILE* err) {
  Wait();
  PrintNotices(err);
  Print(err, "kelvor1-decode: " + CountsText() + "\n");
  PrintReasons(err);
  return ExitStatus();
}

void ForwardRun::Wait() {
  // Drain is given &waiting_ so that Interrupt can quit the loop it is running.
  if (!interrupted_) Drain(*forwarder_, timeout_, &waiting_);
}

void ForwardRun::Interrupt() {
  interrupted_ = true;
  // With no Wait running, only the flag is set, and the next Wait returns at once.
  if (waiting_ != nullptr) waiting_->quit();
}

std::string ForwardRun::CountsText() const {
  return ForwardingCountsText(forwarder_->Counts(), forwarder_->DryRun());
}

void ForwardRun::PrintNotices(std::FILE* err) const {
  for (const std::string& notice : forwarder_->Notices()) {
    Print(err, "kelvor1-decode: " + notice + "\n");
  }
}

void ForwardRun::PrintReasons(std::FILE* err) const {
  if (const QString reason = forwarder_->NotForwarding(); !reason.isEmpty()) {
    Print(err, "kelvor1-decode: " + reason.toStdString() + "\n");
  }
  const sids::ForwardCounts counts = forwarder_->Counts();
  if (counts.refused > 0) {
    Print(err, "kelvor1-decode: refused: " + forwarder_->NewestRefusal().toStdString() + "\n");
  }
  // The last problem is printed only while frames remain queued.
  if (counts.queued > 0 && !forwarder_->LastProblem().isEmpty()) {
    Print(err, "kelvor1-decode: not sent: " + forwarder_->LastProblem().toStdString() + "\n");
  }
}

int ForwardRun::ExitStatus() const {
  const sids::ForwardCounts counts = forwarder_->Counts();
  const bool stopped = !forwarder_->NotForwarding().isEmpty();
  // Nothing queued, nothing refused and nothing stopping forwarding gives 0; a single frame left
  // queued gives 1.
  return stopped || counts.queued > 0 || counts.refused > 0 ? 1 : 0;
}

}  // namespace kelvor::forward
