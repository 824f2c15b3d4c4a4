// kelvor1-decode: the window's batch load, beacon view and reports, run on an in-memory
// window, for stations that decode in scripts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_load.h"
#include "app/capture_load.h"
#include "app/program_state.h"
#include "capture/recent_log.h"
#include "memory/memory_window.h"
#include "output/capture_guard.h"
#include "output/file_replace.h"
#include "platform/message_box.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"
#include "reports/reports.h"
#include "version/version.h"
#if KELVOR_LIVE
#include "forward/forward_cli.h"
#include "live/live_cli.h"
#endif

namespace kelvor {
namespace {

constexpr std::string_view kProgram = "kelvor1-decode";

constexpr std::string_view kUsage =
    R"(Usage: kelvor1-decode [--csv FILE] [--tlm FILE] [--position N] [--frames]
                      [--times] [--peer-timestamps] CAPTURE...
       kelvor1-decode --tnc HOST:PORT|DEVICE [--baud N] [--record FILE]
                      [--reconnect] [--csv FILE] [--tlm FILE] [--position N]
                      [--frames] [--times] [--peer-timestamps]
       Either form may add --forward and its options (below).
       kelvor1-decode --help | --version

Decode the Kelvor1 beacons in KISS capture files as the Kelvor1 Telemetry
Decoder window does, and write its reports without a window.

The CAPTURE files are read as one batch, in ascending order of their paths
(letter case ignored, digits compared as characters), into one store. With
--tnc, frames are received live from the station's TNC instead, until the
server closes the connection or SIGINT or SIGTERM arrives; the outputs are
written then, and a summary goes to the standard error: "frames N, beacons M;
recorded R, not recorded F (the last reason); frames too long: T", and with
--forward the forwarding's counts.

Options:
  --csv FILE      write the CSV export of the batch to FILE
  --tlm FILE      write the TLM report to FILE, showing the beacon at the
                  position given by --position
  --position N    the beacon the TLM report shows, counted from 1 (default 1);
                  a position past the last beacon shows the last one
  --frames        print one line per frame read: its length, " | " and its
                  bytes in hexadecimal ("3 | 004142")
  --times         print one line per reception-time line met
  --peer-timestamps
                  take a 9-byte frame of type 9 (gr-satellites' reception time,
                  milliseconds since 1970 UTC) as the reception time of the
                  frames after it, as PEER_TIMESTAMPS = YES does in conf.ini
  --tnc HOST:PORT receive KISS frames from a TNC's TCP server (Dire Wolf
                  8001, UZ7HO SoundModem 8100, QtSoundModem 8105,
                  gr-satellites 8100)
  --tnc DEVICE    receive KISS frames from a serial TNC (any path starting
                  with "/", a pseudo-terminal included), 8N1
  --baud N        the serial TNC's baud rate (default 9600)
  --record FILE   append every frame received to the capture FILE, a time
                  frame before each beacon, each frame on disk at once
  --reconnect     reconnect with growing pauses (1 s up to 60 s) when the
                  connection is lost or the device vanishes, instead of ending
  --help          print this help and exit
  --version       print the version and exit

%FORWARDING%
FILE "-" is the standard output: the lines of --frames and --times come
first (each flushed as it is printed while receiving live), then the TLM
report, then the CSV export. A FILE that exists is
replaced. Numbers use the decimal separator of the user's locale (LC_ALL,
LC_NUMERIC, LANG).

Exit status:
  0  every capture was read and every output written
  1  a capture could not be opened (the batch ends there, and the outputs
     are still written for the captures read before it), the TNC or the
     recording could not be opened at all, a frame received could not be
     recorded, or an output could not be written
  2  the command line was wrong
)";

// The usage with the forwarding options where this build has them.
std::string UsageText() {
  std::string text(kUsage);
  const std::size_t at = text.find("%FORWARDING%");
#if KELVOR_LIVE
  text.replace(at, 12, std::string(forward::kForwardUsage) + "\n");
#else
  text.erase(at, 12);
#endif
  return text;
}

struct Options {
  std::optional<std::string> csv;
  std::optional<std::string> tlm;
  int position = 1;
  bool frames = false;
  bool times = false;
  bool peerTimestamps = false;
  std::optional<std::string> tnc;
  int baud = 9600;
  std::optional<std::string> record;
  bool reconnect = false;
#if KELVOR_LIVE
  forward::ForwardCliOptions forward;
#endif
  std::vector<std::string> captures;
};

struct UsageError {
  std::string message;
};

enum class Parsed { Run, Help, Version };

std::optional<int> ParsePosition(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 2147483647) return std::nullopt;
  return static_cast<int>(value);
}

Parsed ParseArguments(std::span<char*> args, Options& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.captures.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('=');
        arg.starts_with("--") && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    bool takesValue = name == "--csv" || name == "--tlm" || name == "--position" ||
                      name == "--tnc" || name == "--baud" || name == "--record";
#if KELVOR_LIVE
    const forward::ForwardOptionKind forwardKind = forward::KindOfForwardOption(name);
    takesValue = takesValue || forwardKind == forward::ForwardOptionKind::kWithValue;
#endif
    if (takesValue && !value) {
      if (i + 1 >= args.size()) throw UsageError{"option " + name + " needs a value"};
      value = args[++i];
    } else if (!takesValue && value) {
      throw UsageError{"option " + name + " takes no value"};
    }
    if (name == "--help") return Parsed::Help;
    if (name == "--version") return Parsed::Version;
    if (name == "--csv") {
      options.csv = *value;
    } else if (name == "--tlm") {
      options.tlm = *value;
    } else if (name == "--position") {
      const std::optional<int> position = ParsePosition(*value);
      if (!position)
        throw UsageError{"--position needs a whole number from 1, not '" + *value + "'"};
      options.position = *position;
    } else if (name == "--frames") {
      options.frames = true;
    } else if (name == "--times") {
      options.times = true;
    } else if (name == "--peer-timestamps") {
      options.peerTimestamps = true;
    } else if (name == "--tnc") {
      options.tnc = *value;
    } else if (name == "--baud") {
      const std::optional<int> baud = ParsePosition(*value);
      if (!baud) throw UsageError{"--baud needs a whole number from 1, not '" + *value + "'"};
#if KELVOR_LIVE
      if (!live::IsStandardBaudRate(*baud)) {
        throw UsageError{"--baud needs " + live::BaudRatesText() + ", not " +
                         std::to_string(*baud)};
      }
#endif
      options.baud = *baud;
    } else if (name == "--record") {
      options.record = *value;
    } else if (name == "--reconnect") {
      options.reconnect = true;
#if KELVOR_LIVE
    } else if (forwardKind != forward::ForwardOptionKind::kNone) {
      const std::string problem = forward::ApplyForwardOption(name, value, options.forward);
      if (!problem.empty()) throw UsageError{problem};
#endif
    } else {
      throw UsageError{"unknown option " + name};
    }
  }
  if (options.tnc && !options.captures.empty()) {
    throw UsageError{"--tnc reads live: no CAPTURE file goes with it"};
  }
  if (!options.tnc && (options.record || options.reconnect)) {
    throw UsageError{"--record and --reconnect go with --tnc"};
  }
  if (!options.tnc && options.captures.empty()) throw UsageError{"no CAPTURE file given"};
#if KELVOR_LIVE
  if (const std::string problem = forward::CheckForwardOptions(options.forward); !problem.empty()) {
    throw UsageError{problem};
  }
#endif
  return Parsed::Run;
}

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void Complain(const std::string& message) {
  Print(stderr, std::string(kProgram) + ": " + message + "\n");
}

class PrintingObserver : public FrameObserver {
 public:
  // Live, each line leaves at once, so that a pipe sees frames as they arrive.
  PrintingObserver(bool frames, bool times, bool flushEachLine)
      : frames_(frames), times_(times), flush_(flushEachLine) {}

  void OnFrame(std::span<const std::uint8_t> frame) override {
    if (!frames_) return;
    line_ = FrameLogText(frame);
    line_ += '\n';
    PrintLine(line_);
  }
  void OnRxTime(const std::string& rxTime) override {
    if (!times_) return;
    line_ = rxTime;
    line_ += '\n';
    PrintLine(line_);
  }

 private:
  void PrintLine(const std::string& line) {
    Print(stdout, line);
    if (flush_) std::fflush(stdout);
  }

  bool frames_;
  bool times_;
  bool flush_;
  std::string line_;
};

// The batch load's side of the window. FileList already holds the captures, as a
// previous selection would have left it, so the dialog answers Cancel and the batch
// load reads exactly that list.
class DecoderBatchHost : public BatchHost {
 public:
  explicit DecoderBatchHost(FrameObserver* observer) : observer_(observer) {}

  OpenDialogResult ShowOpenDialog() override { return {OpenDialogResult::kCancelled, {}}; }
  void ProcessPendingEvents() override {}
  FrameObserver* Observer() override { return observer_; }
  void OpenFailed(const std::string& path, const std::string& reason) override {
    Complain("cannot open " + path + ": " + reason);
  }

 private:
  FrameObserver* observer_;
};

class StderrMessages : public MessageBoxHost {
 public:
  void ShowMessage(const std::string& text, MessageIcon, const std::string&) override {
    Complain(text);
  }
};

bool WriteOutput(const std::string& file, const ByteProducer& produce, const char* what,
                 const std::vector<std::string>& captures) {
  if (file == "-") {
    // Errors on standard output are found by the flush at the end.
    produce([](std::string_view bytes) {
      Print(stdout, bytes);
      return true;
    });
    return true;
  }
  // A slip of the command line (--csv pass17.kss pass17.kss) must not cost the capture.
  if (NamesACapture(file, captures)) {
    Complain(NamesCaptureText(file, what));
    return false;
  }
  const ReplaceResult result = ReplaceFileStreamed(file, produce);
  if (!result.written) Complain(file + " could not be written: " + result.error);
  return result.written;
}

bool ReadBatch(ProgramState& state, MemoryWindow& window, RefreshHost& refresh,
               FrameObserver* observer) {
  DecoderBatchHost host(observer);
  StderrMessages messages;
  return LoadBatch(state, window, refresh, host, messages);
}

#if KELVOR_LIVE
using LiveRun = live::LiveCli;
#else
struct LiveRun {};
#endif

// Frames from the TNC go through the same intake as a file's; once reception ends the view
// is refreshed as after a file, so the reports show what the window would.
bool ReceiveLive(const Options& options, ProgramState& state, RefreshHost& refresh,
                 FrameObserver* observer, LiveRun* run) {
#if KELVOR_LIVE
  std::string error;
  const std::optional<live::TncChoice> choice =
      live::ParseTncArgument(*options.tnc, options.baud, error);
  if (!choice) {
    Complain(error);
    return false;
  }
  FrameIntake intake(state.capture, state.store, observer);
  const live::LiveCliResult& result =
      run->Receive({*choice, options.reconnect, options.record},
                   [&](std::span<const std::uint8_t> frame) { intake.OnFrame(frame); });
  RefreshAfterFrames(refresh);
  return result.exitStatus == 0;
#else
  (void)options, (void)state, (void)refresh, (void)observer, (void)run;
  Complain("this kelvor1-decode was built without live reception (Qt Network)");
  return false;
#endif
}

int Run(const Options& options) {
  ProgramState state;
  MemoryWindow window;
  window.logging = false;
  window.chart.shown = false;  // no output of ours shows the chart
  const char separator = LocaleDecimalSeparator();

  // Start-up, then "Open Kissfile" with the captures chosen, as the window runs them.
  InitChannels(window, state.store);
  state.capture.peerTimestamps = options.peerTimestamps;
  BeaconView view(window, state.hScroll1, state.store, separator);
  for (const std::string& capture : options.captures) {
    InsertIntoFileList(state.fileList, capture);
  }
  PrintingObserver printer(options.frames, options.times, options.tnc.has_value());
  FrameObserver* observer = options.frames || options.times ? &printer : nullptr;
  LiveRun* liveRun = nullptr;
#if KELVOR_LIVE
  // Stop signals are caught from here to the summary: they end the reception and the
  // forwarding's wait, never the summary.
  std::optional<live::LiveCli> live;
  if (options.tnc) liveRun = &live.emplace(stderr, std::string(kProgram));
  // Forwarding watches the same frames; it sends beside the reading and drains at the end.
  std::unique_ptr<forward::ForwardRun> forwarding;
  if (options.forward.forward) {
    std::string problem;
    forwarding = forward::ForwardRun::Start(options.forward, problem);
    if (!forwarding) {
      Complain(problem);
      return 1;
    }
    observer = forwarding->Observer(observer);
    if (live) live->onStop = [&forwarding] { forwarding->Interrupt(); };
  }
#endif
  ViewRefresh refresh(view, window);
  bool ok = options.tnc ? ReceiveLive(options, state, refresh, observer, liveRun)
                        : ReadBatch(state, window, refresh, observer);

  // The user moves the scroll bar straight to the position; its change event does the rest.
  state.hScroll1.SetValue(options.position);

  // The recording is a capture like any other: no output may replace it.
  std::vector<std::string> captures = options.captures;
  if (options.record) captures.push_back(*options.record);
  if (options.tlm) {
    ok =
        WriteOutput(
            *options.tlm, [&](const ByteSink& sink) { StreamTLMReport(state.store, window, sink); },
            "TLM report", captures) &&
        ok;
  }
  if (options.csv) {
    ok = WriteOutput(
             *options.csv,
             [&](const ByteSink& sink) { StreamCSVExport(state.store, window, separator, sink); },
             "CSV export", captures) &&
         ok;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain(std::string("standard output could not be written: ") + std::strerror(errno));
    ok = false;
  }
#if KELVOR_LIVE
  if (live) {
    // One summary line for the reception and the forwarding's counts, then their reasons.
    if (forwarding) forwarding->Wait();
    live->PrintSummary(forwarding ? forwarding->CountsText() : std::string());
    if (forwarding) {
      forwarding->PrintReasons(stderr);
      if (forwarding->ExitStatus() != 0) ok = false;
    }
  } else if (forwarding && forwarding->Finish(stderr) != 0) {
    ok = false;
  }
#endif
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace kelvor

int main(int argc, char** argv) {
  using namespace kelvor;
  Options options;
  try {
    const std::span<char*> args(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    switch (ParseArguments(args, options)) {
      case Parsed::Help:
        Print(stdout, UsageText());
        return std::fflush(stdout) == 0 ? 0 : 1;
      case Parsed::Version:
        Print(stdout, std::string(kProgram) + " " + kProgramVersion + "\n");
        return std::fflush(stdout) == 0 ? 0 : 1;
      case Parsed::Run:
        break;
    }
  } catch (const UsageError& error) {
    Complain(error.message);
    Print(stderr, UsageText());
    return 2;
  }
  return Run(options);
}
