// kelvor1-decode: the window's batch load, beacon view and reports, run on an in-memory
// window, for stations that decode in scripts.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_load.h"
#include "app/capture_load.h"
#include "app/program_state.h"
#include "archive/archive_writer.h"
#include "archive/capture_add.h"
#include "archive/range_capture.h"
#include "archive/sqlite_archive.h"
#include "capture/recent_log.h"
#include "headless/memory_window.h"
#include "limits/limits_file.h"
#include "output/capture_guard.h"
#include "output/file_replace.h"
#include "platform/file_handle.h"
#include "platform/message_box.h"
#include "presentation/beacon_ksy.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"
#include "reports/channel_statistics.h"
#include "reports/health_report.h"
#include "reports/reports.h"
#include "tools/decode_options.h"
#include "tools/limit_check.h"
#include "version/version.h"
#if KELVOR_LIVE
#include "app/command_line.h"
#include "forward/forward_cli.h"
#include "forward/forward_settings_store.h"
#include "live/live_cli.h"
#include "satnogs/satnogs_cli.h"
#endif

namespace kelvor {
namespace {

constexpr std::string_view kProgram = "kelvor1-decode";

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// What went wrong last, for the limit check's UNKNOWN line.
std::string& LastComplaint() {
  static std::string last;
  return last;
}

void Complain(const std::string& message) {
  LastComplaint() = message;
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

#if KELVOR_LIVE
// The station a reception is archived under: the callsign it forwards under.
std::string StationOf(const DecodeOptions& options) {
  if (options.forward.callsign) return *options.forward.callsign;
  return forward::LoadForwardSettings().callsign;
}
#endif

// Frames from the TNC go through the same intake as a file's; once reception ends the view
// is refreshed as after a file, so the reports show what the window would.
bool ReceiveLive(const DecodeOptions& options, ProgramState& state, RefreshHost& refresh,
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
  // Only when asked: a script that decodes a TNC writes nowhere it did not name.
  std::unique_ptr<archive::ArchiveWriter> archiving;
  if (options.archive) {
    archiving = std::make_unique<archive::ArchiveWriter>(*options.archive);
    archiving->station = StationOf(options);
    archiving->source = options.record ? AbsolutePath(*options.record) : "tnc " + *options.tnc;
  }
  const live::LiveCliResult& result = run->Receive(
      {*choice, options.reconnect, options.record}, [&](std::span<const std::uint8_t> frame) {
        intake.OnFrame(frame);
        if (archiving) {
          archiving->AddReceived(frame, state.capture.lastRxTime, state.capture.peerTimestamps);
        }
      });
  RefreshAfterFrames(refresh);
  if (archiving) {
    archiving->Flush();
    const archive::ArchiveWriterCounts counts = archiving->Counts();
    if (counts.lost > 0) {
      Complain(archiving->Error() + " (" + std::to_string(counts.lost) + " frames not archived)");
      return false;
    }
  }
  return result.exitStatus == 0;
#else
  (void)options, (void)state, (void)refresh, (void)observer, (void)run;
  Complain("this kelvor1-decode was built without live reception (Qt Network)");
  return false;
#endif
}

std::unique_ptr<archive::Archive> OpenArchive(const DecodeOptions& options) {
  try {
    return archive::OpenSqliteArchive(options.archive.value_or(archive::DefaultArchivePath()));
  } catch (const archive::ArchiveError& error) {
    // The way out of another program's file is an option only this command has.
    const bool notOurs = error.Refused() == archive::Refusal::kNotOurs;
    Complain(error.what() + std::string(notOurs ? " Choose another file with --archive." : ""));
    return nullptr;
  }
}

// --archive-add: each capture in the order given, a line for each; the first failure ends
// the add (the capture it struck is rolled back to its last whole transaction).
int AddToArchive(const DecodeOptions& options) {
  const std::unique_ptr<archive::Archive> store = OpenArchive(options);
  if (!store) return 1;
  archive::CaptureAddOptions adding;
  adding.peerTimestamps = options.peerTimestamps;
  for (const std::string& capture : options.captures) {
    try {
      const archive::CaptureCounts counts = archive::AddCapture(*store, capture, adding);
      Print(stdout, archive::CaptureCountsText(capture, counts) + "\n");
    } catch (const archive::ArchiveError& error) {
      Complain(error.what());
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The range as a capture the batch reads: the --export file when asked for, else a file in
// memory alone. Gives the capture's path, or nothing after saying why.
std::optional<std::string> RangeCapture(const DecodeOptions& options, archive::Archive& store,
                                        BatchOrigins& origins, std::optional<FileHandle>& memory,
                                        const std::vector<std::string>& guarded) {
  archive::Range range;
  range.all = options.from->all;
  if (!range.all) range.fromMs = options.from->ms;
  range.toMs = options.to;
  range.station = options.station;
  archive::RangeStations stations;
  const ByteProducer produce = [&](const ByteSink& sink) {
    archive::WriteRangeCapture(store, range, sink, &stations);
  };
  std::string path;
  try {
    if (options.exportCapture) {
      path = *options.exportCapture;
      if (NamesACapture(path, guarded)) {
        Complain(NamesCaptureText(path, "range export"));
        return std::nullopt;
      }
      const ReplaceResult result = ReplaceFileStreamed(path, produce);
      if (!result.written) {
        Complain(path + " could not be written: " + result.error);
        return std::nullopt;
      }
    } else {
      const int fd = ::memfd_create("kelvor1-range", MFD_CLOEXEC);
      memory.emplace(fd);
      bool written = fd >= 0;
      if (written) {
        produce([&](std::string_view bytes) { return written = written && WriteAll(fd, bytes); });
      }
      if (!written) {
        Complain(std::string("the range could not be held in memory: ") + std::strerror(errno));
        return std::nullopt;
      }
      path = "/proc/self/fd/" + std::to_string(fd);
    }
  } catch (const archive::ArchiveError& error) {
    Complain(error.what());
    return std::nullopt;
  }
  origins.stations = std::move(stations.names);
  origins.stationOf = std::move(stations.ofBeacon);
  origins.untimed = std::move(stations.untimed);
  return path;
}

// --stats, --health and --health-json, after the other outputs. A range read from memory is
// named after what it is rather than the descriptor it was read through.
bool WriteStatisticsAndHealth(const DecodeOptions& options, const ProgramState& state,
                              const BatchOrigins* origins, const std::vector<std::string>& captures,
                              const std::string& rangePath) {
  bool ok = true;
  if (options.stats) {
    // The limits --check-limits reads. Without the default file no beacon is outside any;
    // a file named and missing is a mistake worth saying, though the table is still written.
    const std::string path = options.limits.value_or(limits::DefaultLimitsPath());
    const limits::LimitsFile file =
        path.empty() ? limits::LimitsFile{} : limits::ReadLimitsFile(path, ChannelCaptions());
    if (!file.error.empty() || (options.limits && !file.found)) {
      Complain(file.error.empty() ? "no limits file " + path : file.error);
      ok = false;
    }
    for (const limits::LimitProblem& problem : file.parsed.problems) {
      Complain(limits::ProblemText(path, problem));
    }
    const std::vector<ChannelStatistics> rows =
        ComputeChannelStatistics(state.store, &file.parsed.limits);
    ok = WriteOutput(
             *options.stats,
             [&](const ByteSink& sink) { StreamStatisticsCSV(state.store, rows, sink, origins); },
             "statistics", captures) &&
         ok;
  }
  if (!options.health && !options.healthJson) return ok;
  BatchHealth health = state.health.Result();
  for (CaptureHealth& capture : health.captures) {
    if (!rangePath.empty() && capture.name == rangePath) capture.name = "archive range";
  }
  if (options.health) Print(stdout, HealthText(health));
  if (options.healthJson) {
    const std::string json = HealthJson(health);
    ok = WriteOutput(
             *options.healthJson, [&](const ByteSink& sink) { sink(json); }, "health JSON",
             captures) &&
         ok;
  }
  return ok;
}

// --satnogs-import: into the archive, nothing else written.
int ImportFromSatnogs(const DecodeOptions& options) {
#if KELVOR_LIVE
  satnogs::CliRequest request;
  request.archivePath = options.archive.value_or(archive::DefaultArchivePath());
  request.norad = options.forward.noradId.value_or(0);
  request.sinceMs = options.satnogs.since;
  request.untilMs = options.satnogs.until;
  request.tokenFile = options.satnogs.tokenFile;
  request.url = options.satnogs.url;
  return satnogs::RunImportCli(request, stdout, stderr, std::string(kProgram));
#else
  (void)options;
  Complain("this kelvor1-decode was built without SatNOGS DB imports (Qt Network)");
  return 1;
#endif
}

// A run that could not go on: with --check-limits that is the plugin's UNKNOWN.
int Failed(const DecodeOptions& options) {
  if (!options.checkLimits) return 1;
  Print(stdout, UnknownCheck(LastComplaint()).text);
  std::fflush(stdout);
  return kPluginUnknown;
}

// --check-limits once the batch is read: the limits file, then the beacon in question.
int CheckBeaconLimits(const DecodeOptions& options, ProgramState& state, bool batchRead,
                      char separator) {
  if (!batchRead) return Failed(options);
  const std::string path = options.limits.value_or(limits::DefaultLimitsPath());
  const limits::LimitsFile file = limits::ReadLimitsFile(path, ChannelCaptions());
  LimitCheck check;
  if (!file.found) {
    check = UnknownCheck("no limits file " + path);
  } else if (!file.error.empty()) {
    check = UnknownCheck(file.error);
  } else if (state.store.BeaconCount() == 0) {
    check = UnknownCheck(options.from ? "no beacon in the range" : "no beacon in the captures");
  } else {
    for (const limits::LimitProblem& problem : file.parsed.problems) {
      Complain(limits::ProblemText(path, problem));
    }
    // Past the last beacon is the last one, as the scroll bar and the TLM report take it.
    state.position.SetValue(options.positionGiven ? options.position : state.store.BeaconCount());
    BeaconValues values{};
    state.store.ValuesAt(state.position.Value(), values);
    check = CheckLimits(values, file.parsed.limits, separator);
  }
  Print(stdout, check.text);
  return std::fflush(stdout) == 0 ? check.status : kPluginUnknown;
}

int Run(const DecodeOptions& options) {
  if (options.archiveAdd) return AddToArchive(options);
  if (options.satnogs.import) return ImportFromSatnogs(options);
  ProgramState state;
  MemoryWindow window;
  window.logging = false;
  window.chart.shown = false;  // no output of ours shows the chart
  const char separator = LocaleDecimalSeparator();

  // Start-up, then "Open Kissfile" with the captures chosen, as the window runs them.
  InitChannels(window, state.store);
  state.capture.peerTimestamps = options.peerTimestamps;
  BeaconView view(window, state.position, state.store, separator);
  for (const std::string& capture : options.captures) {
    InsertIntoFileList(state.fileList, capture);
  }
  // No output may replace a capture, the archive or the range's export.
  std::vector<std::string> captures = options.captures;
  if (options.record) captures.push_back(*options.record);
  std::optional<BatchOrigins> origins;
  std::optional<FileHandle> rangeMemory;
  std::string rangeInMemory;
  if (options.from) {
    const std::string archivePath = options.archive.value_or(archive::DefaultArchivePath());
    captures.push_back(archivePath);
    const std::unique_ptr<archive::Archive> store = OpenArchive(options);
    if (!store) return Failed(options);
    origins.emplace();
    const std::optional<std::string> range =
        RangeCapture(options, *store, *origins, rangeMemory, captures);
    if (!range) return Failed(options);
    if (options.exportCapture) {
      captures.push_back(*options.exportCapture);
    } else {
      rangeInMemory = *range;
    }
    InsertIntoFileList(state.fileList, *range);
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
#else
  if (options.forward.forward) {
    Complain("this kelvor1-decode was built without forwarding (Qt Network)");
    return 1;
  }
#endif
  ViewRefresh refresh(view, window);
  bool ok = options.tnc ? ReceiveLive(options, state, refresh, observer, liveRun)
                        : ReadBatch(state, window, refresh, observer);

  if (options.checkLimits) return CheckBeaconLimits(options, state, ok, separator);

  // The user moves the scroll bar straight to the position; its change event does the rest.
  state.position.SetValue(options.position);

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
  if (options.analysisCsv) {
    const BatchOrigins* known = origins ? &*origins : nullptr;
    ok = WriteOutput(
             *options.analysisCsv,
             [&](const ByteSink& sink) { StreamAnalysisCSV(state.store, window, known, sink); },
             "analysis CSV", captures) &&
         ok;
  }
  ok = WriteStatisticsAndHealth(options, state, origins ? &*origins : nullptr, captures,
                                rangeInMemory) &&
       ok;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain(std::string("standard output could not be written: ") + std::strerror(errno));
    ok = false;
  }
#if KELVOR_LIVE
  if (live) {
    // One summary line for the reception and the forwarding's counts, then their reasons.
    if (forwarding) {
      forwarding->Wait();
      forwarding->PrintNotices(stderr);
    }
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
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const DecodeCommandLine line = ParseDecodeCommandLine(args);
  if (!line.problem.empty()) {
    Complain(line.problem);
    Print(stderr, DecodeHelpText());
    if (!AsksForLimitCheck(args)) return 2;
    Print(stdout, UnknownCheck(line.problem).text);
    return kPluginUnknown;
  }
  switch (line.command) {
    case DecodeCommand::kHelp:
      Print(stdout, DecodeHelpText());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case DecodeCommand::kVersion:
      Print(stdout, std::string(kProgram) + " " + kProgramVersion + "\n");
      return std::fflush(stdout) == 0 ? 0 : 1;
    case DecodeCommand::kKsy:
      Print(stdout, BeaconKsy());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case DecodeCommand::kRun:
      break;
  }
  return Run(line.options);
}
