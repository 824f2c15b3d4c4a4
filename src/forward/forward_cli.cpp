// Option parsing and the drain at the end of a kelvor1-decode forwarding run.
#include "forward/forward_cli.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>

#include "forward/forward_settings_store.h"

namespace kelvor::forward {

namespace {

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

const std::string_view kForwardUsage =
    R"(Forwarding (SiDS, to SatNOGS DB and team servers):
  --forward            send every beacon read whose reception time is known
                       to the configured URLs, once per URL, then wait for
                       the queue to drain before exiting
  --callsign CALL      the station's callsign (overrides the settings)
  --latitude DEG       the station's latitude, north positive
  --longitude DEG      the station's longitude, east positive
  --norad N            the satellite's NORAD number
  --forward-url URL    a URL to send to; repeat for several (replaces the
                       configured ones)
  --dry-run            print each request (URL and body) instead of sending
  --forward-timeout S  wait at most S seconds for the queue (default 300)
  Settings are read from ~/.config/kelvor1/forwarding.ini; frames a server
  has accepted and frames still waiting are kept in ~/.local/share/kelvor1.
  With --forward the exit status is also 1 when frames were left unsent
  (still queued at the timeout, or refused by a server).
)";

ForwardOptionKind KindOfForwardOption(std::string_view name) {
  if (name == "--forward" || name == "--dry-run") return ForwardOptionKind::kFlag;
  if (name == "--callsign" || name == "--latitude" || name == "--longitude" || name == "--norad" ||
      name == "--forward-url" || name == "--forward-timeout") {
    return ForwardOptionKind::kWithValue;
  }
  return ForwardOptionKind::kNone;
}

std::string ApplyForwardOption(std::string_view name, const std::optional<std::string>& value,
                               ForwardCliOptions& options) {
  const std::string text = value.value_or("");
  const std::string quoted = "'" + text + "'";
  if (name == "--forward") {
    options.forward = true;
  } else if (name == "--dry-run") {
    options.dryRun = true;
  } else if (name == "--callsign") {
    if (text.find_first_not_of(' ') == std::string::npos) return "--callsign needs a callsign";
    options.callsign = text;
  } else if (name == "--latitude" || name == "--longitude") {
    const double limit = name == "--latitude" ? 90 : 180;
    const std::optional<double> degrees = ParseNumber(text);
    if (!degrees || std::fabs(*degrees) > limit) {
      return std::string(name) + " needs degrees from -" + std::to_string(int(limit)) + " to " +
             std::to_string(int(limit)) + ", not " + quoted;
    }
    (name == "--latitude" ? options.latitude : options.longitude) = *degrees;
  } else if (name == "--norad") {
    int number = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || number < 1) {
      return "--norad needs a whole number from 1, not " + quoted;
    }
    options.noradId = number;
  } else if (name == "--forward-url") {
    const std::string problem = UrlProblem(text);
    if (!problem.empty()) {
      return "--forward-url needs an http or https URL, not '" + UrlForDisplay(text) + "' (" +
             problem + ")";
    }
    options.urls.push_back(text);
  } else if (name == "--forward-timeout") {
    const std::optional<double> seconds = ParseNumber(text);
    if (!seconds || *seconds < 0 || *seconds > 1e6) {
      return "--forward-timeout needs seconds from 0, not " + quoted;
    }
    options.timeout = std::chrono::milliseconds(std::llround(*seconds * 1000));
  } else {
    return "unknown option " + std::string(name);
  }
  return {};
}

std::string CheckForwardOptions(const ForwardCliOptions& options) {
  if (options.forward) return {};
  if (options.dryRun || options.callsign || options.latitude || options.longitude ||
      options.noradId || !options.urls.empty() || options.timeout) {
    return "the forwarding options need --forward";
  }
  return {};
}

std::unique_ptr<ForwardRun> ForwardRun::Start(const ForwardCliOptions& options,
                                              std::string& problem, ForwarderOptions base) {
  std::unique_ptr<ForwardRun> run(new ForwardRun());
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps references to these for the application's whole life.
    static int argc = 1;
    static char name[] = "kelvor1-decode";
    static char* argv[] = {name, nullptr};
    run->application_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  ForwardSettings settings = LoadForwardSettings();
  settings.enabled = true;
  if (options.callsign) settings.callsign = *options.callsign;
  if (options.latitude) settings.latitude = *options.latitude;
  if (options.longitude) settings.longitude = *options.longitude;
  if (options.noradId) settings.noradId = *options.noradId;
  if (!options.urls.empty()) settings.urls = options.urls;
  // The saved dry-run switch still holds, writing to its log; --dry-run prints instead.
  if (options.dryRun) {
    settings.dryRun = true;
    if (!base.dryRunOutput) {
      base.dryRunOutput = [](const std::string& text) { Print(stdout, text); };
    }
  }
  run->forwarder_ = StartForwarding(settings, std::move(base), problem);
  if (!run->forwarder_) return nullptr;
  // The forwarder forgets a refusal once its URL takes a frame again; the exit status
  // still owes the reason.
  QObject::connect(run->forwarder_.get(), &Forwarder::Refused,
                   [run = run.get()](const QString& refusal) { run->newestRefusal_ = refusal; });
  run->timeout_ = options.timeout.value_or(kDefaultForwardTimeout);
  return run;
}

ForwardRun::~ForwardRun() {
  observer_.reset();
  forwarder_.reset();  // before the application it lives in
}

FrameObserver* ForwardRun::Observer(FrameObserver* next) {
  observer_ = std::make_unique<ForwardingObserver>(*forwarder_, next);
  return observer_.get();
}

int ForwardRun::Finish(std::FILE* err) {
  Drain(*forwarder_, timeout_);
  const ForwardCounts counts = forwarder_->Counts();
  Print(err, "kelvor1-decode: " + CountsText(counts) + "\n");
  if (counts.refused > 0) {
    Print(err, "kelvor1-decode: refused: " + newestRefusal_.toStdString() + "\n");
  }
  if (counts.queued > 0 && !forwarder_->LastProblem().isEmpty()) {
    Print(err, "kelvor1-decode: not sent: " + forwarder_->LastProblem().toStdString() + "\n");
  }
  return counts.queued > 0 || counts.refused > 0 ? 1 : 0;
}

}  // namespace kelvor::forward
