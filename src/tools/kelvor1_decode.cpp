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

namespace kelvor {
namespace {

constexpr std::string_view kProgram = "kelvor1-decode";

constexpr std::string_view kUsage =
    R"(Usage: kelvor1-decode [--csv FILE] [--tlm FILE] [--position N] [--frames]
                      [--times] [--peer-timestamps] CAPTURE...
       kelvor1-decode --help | --version

Decode the Kelvor1 beacons in KISS capture files as the Kelvor1 Telemetry
Decoder window does, and write its reports without a window.

The CAPTURE files are read as one batch, in ascending order of their paths
(letter case ignored, digits compared as characters), into one store.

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
  --help          print this help and exit
  --version       print the version and exit

FILE "-" is the standard output: the lines of --frames and --times come
first, then the TLM report, then the CSV export. A FILE that exists is
replaced. Numbers use the decimal separator of the user's locale (LC_ALL,
LC_NUMERIC, LANG).

Exit status:
  0  every capture was read and every output written
  1  a capture could not be opened (the batch ends there, and the outputs
     are still written for the captures read before it), or an output
     could not be written
  2  the command line was wrong
)";

struct Options {
  std::optional<std::string> csv;
  std::optional<std::string> tlm;
  int position = 1;
  bool frames = false;
  bool times = false;
  bool peerTimestamps = false;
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
    const bool takesValue = name == "--csv" || name == "--tlm" || name == "--position";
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
    } else {
      throw UsageError{"unknown option " + name};
    }
  }
  if (options.captures.empty()) throw UsageError{"no CAPTURE file given"};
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
  PrintingObserver(bool frames, bool times) : frames_(frames), times_(times) {}

  void OnFrame(std::span<const std::uint8_t> frame) override {
    if (!frames_) return;
    line_ = FrameLogText(frame);
    line_ += '\n';
    Print(stdout, line_);
  }
  void OnRxTime(const std::string& rxTime) override {
    if (!times_) return;
    Print(stdout, rxTime);
    Print(stdout, "\n");
  }

 private:
  bool frames_;
  bool times_;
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

int Run(const Options& options) {
  ProgramState state;
  MemoryWindow window;
  window.logging = false;
  const char separator = LocaleDecimalSeparator();

  // Start-up, then "Open Kissfile" with the captures chosen, as the window runs them.
  InitChannels(window, state.store);
  state.capture.peerTimestamps = options.peerTimestamps;
  BeaconView view(window, state.hScroll1, state.store, separator);
  for (const std::string& capture : options.captures) {
    InsertIntoFileList(state.fileList, capture);
  }
  PrintingObserver printer(options.frames, options.times);
  DecoderBatchHost host(options.frames || options.times ? &printer : nullptr);
  StderrMessages messages;
  ViewRefresh refresh(view, window);
  bool ok = LoadBatch(state, window, refresh, host, messages);

  // The user moves the scroll bar straight to the position; its change event does the rest.
  state.hScroll1.SetValue(options.position);

  if (options.tlm) {
    ok = WriteOutput(
             *options.tlm,
             [&](const ByteSink& sink) { StreamTLMReport(state.store, window, sink); },
             "TLM report", options.captures) &&
         ok;
  }
  if (options.csv) {
    ok = WriteOutput(
             *options.csv,
             [&](const ByteSink& sink) { StreamCSVExport(state.store, window, separator, sink); },
             "CSV export", options.captures) &&
         ok;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain(std::string("standard output could not be written: ") + std::strerror(errno));
    ok = false;
  }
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
        Print(stdout, kUsage);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case Parsed::Version:
        Print(stdout, std::string(kProgram) + " " + kProgramVersion + "\n");
        return std::fflush(stdout) == 0 ? 0 : 1;
      case Parsed::Run:
        break;
    }
  } catch (const UsageError& error) {
    Complain(error.message);
    Print(stderr, kUsage);
    return 2;
  }
  return Run(options);
}
