// kelvor1-decode: the window's batch load, beacon view and reports, run on an in-memory
// window, for stations that decode in scripts.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "platform/printable_text.h"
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
#include "sids/sids.h"
#endif

namespace kelvor::tools {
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

class PrintingObserver : public app::FrameObserver {
 public:
  // Live, each line leaves at once, so that a pipe sees frames as they arrive.
  PrintingObserver(bool frames, bool times, bool flushEachLine)
      : frames_(frames), times_(times), flush_(flushEachLine) {}

  void OnFrame(std::span<const std::uint8_t> frame) override {
    if (!frames_) return;
    line_ = capture::FrameLogText(frame);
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
class DecoderBatchHost : public app::BatchHost {
 public:
  explicit DecoderBatchHost(app::FrameObserver* observer) : observer_(observer) {}

  platform::OpenDialogResult ShowOpenDialog() override {
    return {platform::OpenDialogResult::kCancelled, {}};
  }
  void ProcessPendingEvents() override {}
  app::FrameObserver* Observer() override { return observer_; }
  void OpenFailed(const std::string& path, const std::string& reason) override {
    Complain("cannot open " + path + ": " + reason);
  }

 private:
  app::FrameObserver* observer_;
};

class StderrMessages : public platform::MessageBoxHost {
 public:
  void ShowMessage(const std::string& text, platform::MessageIcon, const std::string&) override {
    Complain(text);
  }
};

// Writes one output; refusing an output that would replace a file of the run is
// RefuseOutputs' job, before anything is read.
bool WriteOutput(const std::string& file, const output::ByteProducer& produce) {
  if (file == "-") {
    // Errors on standard output are found by the flush at the end.
    produce([](std::string_view bytes) {
      Print(stdout, bytes);
      return true;
    });
    return true;
  }
  const output::ReplaceResult result = output::ReplaceFileStreamed(file, produce);
  if (!result.written) Complain(file + " could not be written: " + result.error);
  return result.written;
}

// A file no output may replace, and what it is to this run.
struct GuardedFile {
  enum class Kind { kCapture, kArchive, kForwarding };
  std::string path;
  Kind kind;
};

// The captures read (the recording and a range's export among them), the archive in use
// and the forwarding's database.
std::vector<GuardedFile> GuardedFiles(const DecodeOptions& options) {
  using Kind = GuardedFile::Kind;
  std::vector<GuardedFile> guarded;
  for (const std::string& capture : options.captures) guarded.push_back({capture, Kind::kCapture});
  if (options.record) guarded.push_back({*options.record, Kind::kCapture});
  if (options.exportCapture && *options.exportCapture != "-") {
    guarded.push_back({*options.exportCapture, Kind::kCapture});
  }
  // Named, the archive is guarded in every form; the default one only where it is read.
  if (options.archive) {
    guarded.push_back({*options.archive, Kind::kArchive});
  } else if (options.from) {
    guarded.push_back({archive::DefaultArchivePath(), Kind::kArchive});
  }
  // Forwarding keeps its queue and the record of frames sent in the default archive's file.
  if (options.forward.forward)
    guarded.push_back({archive::DefaultArchivePath(), Kind::kForwarding});
  return guarded;
}

// Why output, the file path, may not be written, or nothing when it may.
std::optional<std::string> Refusal(const std::string& path, std::string_view output,
                                   const std::vector<GuardedFile>& guarded) {
  if (path == "-") return std::nullopt;
  for (const GuardedFile& file : guarded) {
    if (!output::NamesACapture(path, {file.path})) continue;
    const std::string notWritten = "The " + std::string(output) + " was not written, ";
    switch (file.kind) {
      case GuardedFile::Kind::kCapture:
        return output::NamesCaptureText(path, output);
      case GuardedFile::Kind::kArchive:
        return path + " is the archive in use. " + notWritten +
               "so that the archive is not overwritten.";
      case GuardedFile::Kind::kForwarding:
        return path + " holds the forwarding's queue and the record of frames sent. " + notWritten +
               "so that no frame is sent twice.";
    }
  }
  return std::nullopt;
}

struct Refused {
  bool output = false;  // a report was dropped: the run goes on, exit status 1
  bool run = false;     // the recording or the range's export: the run cannot go on
};

// A slip of the command line (--csv pass17.kss pass17.kss, --csv ARCHIVE) must not cost the
// capture, the archive or what forwarding has sent. Refused outputs are said and dropped
// from options before anything is read, so that a reception of weeks does not end in one.
Refused RefuseOutputs(DecodeOptions& options) {
  const std::vector<GuardedFile> guarded = GuardedFiles(options);
  Refused refused;
  // The batch reads the export, and the recording is what a reception is for.
  std::vector<GuardedFile> others;
  for (const GuardedFile& file : guarded) {
    if (file.kind != GuardedFile::Kind::kCapture) others.push_back(file);
  }
  const std::pair<const std::optional<std::string>*, std::string_view> runOutputs[] = {
      {&options.exportCapture, "range export"}, {&options.record, "recording"}};
  for (const auto& [path, output] : runOutputs) {
    if (!*path) continue;
    if (const std::optional<std::string> why = Refusal(**path, output, others)) {
      Complain(*why);
      refused.run = true;
      return refused;
    }
  }
  // --check-limits writes none of the reports.
  if (options.checkLimits) return refused;
  const std::pair<std::optional<std::string>*, std::string_view> reports[] = {
      {&options.tlm, "TLM report"},
      {&options.csv, "CSV export"},
      {&options.analysisCsv, "analysis CSV"},
      {&options.stats, "statistics"},
      {&options.healthJson, "health JSON"}};
  for (const auto& [path, output] : reports) {
    if (!*path) continue;
    if (const std::optional<std::string> why = Refusal(**path, output, guarded)) {
      Complain(*why);
      path->reset();
      refused.output = true;
    }
  }
  return refused;
}

bool ReadBatch(app::ProgramState& state, headless::MemoryWindow& window, app::RefreshHost& refresh,
               app::FrameObserver* observer) {
  DecoderBatchHost host(observer);
  StderrMessages messages;
  return app::LoadBatch(state, window, refresh, host, messages);
}

#if KELVOR_LIVE
using LiveRun = live::LiveCli;
#else
struct LiveRun {};
#endif

#if KELVOR_LIVE
// The station a reception is archived under: the callsign it forwards under, by the rule
// forwarding and the window write it.
std::string StationOf(const DecodeOptions& options) {
  return sids::StationCallsign(
      options.forward.callsign.value_or(forward::LoadForwardSettings().callsign));
}
#endif

// Frames from the TNC go through the same intake as a file's; once reception ends the view
// is refreshed as after a file, so the reports show what the window would.
bool ReceiveLive(const DecodeOptions& options, app::ProgramState& state, app::RefreshHost& refresh,
                 app::FrameObserver* observer, LiveRun* run) {
#if KELVOR_LIVE
  std::string error;
  const std::optional<live::TncChoice> choice =
      live::ParseTncArgument(*options.tnc, options.baud, error);
  if (!choice) {
    Complain(error);
    return false;
  }
  app::FrameIntake intake(state.capture, state.store, observer);
  // Only when asked: a script that decodes a TNC writes nowhere it did not name.
  std::unique_ptr<archive::ArchiveWriter> archiving;
  if (options.archive) {
    archiving = std::make_unique<archive::ArchiveWriter>(*options.archive);
    archiving->station = StationOf(options);
    archiving->source = options.record ? app::AbsolutePath(*options.record) : "tnc " + *options.tnc;
    // Told when it happens, as a recording's failure is, not weeks later at the run's end.
    // On the writer's thread: the message goes straight out.
    archive::ArchiveWriter* writer = archiving.get();
    const std::string path = *options.archive;
    archiving->SetOnError([writer, path] {
      const std::string problem = writer->Error();
      Print(stderr,
            std::string(kProgram) + ": " +
                (problem.empty() ? "the archive " + path + " takes frames again" : problem) + "\n");
    });
  }
  const live::LiveCliResult& result = run->Receive(
      {*choice, options.reconnect, options.record}, [&](std::span<const std::uint8_t> frame) {
        intake.OnFrame(frame);
        if (archiving) {
          archiving->AddReceived(frame, state.capture.lastRxTime, state.capture.peerTimestamps);
        }
      });
  app::RefreshAfterFrames(refresh);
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

// For reading alone (a range) nothing is created or written; an add creates the archive.
std::unique_ptr<archive::Archive> OpenArchive(const DecodeOptions& options, bool toRead) {
  const std::string path = options.archive.value_or(archive::DefaultArchivePath());
  try {
    return toRead ? archive::ReadSqliteArchive(path) : archive::OpenSqliteArchive(path);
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
  const std::string archivePath = options.archive.value_or(archive::DefaultArchivePath());
  for (const std::string& capture : options.captures) {
    if (archive::IsArchiveFile(capture, archivePath)) {
      Complain(capture + " is the archive itself; it cannot be added to it");
      return 1;
    }
  }
  const std::unique_ptr<archive::Archive> store = OpenArchive(options, false);
  if (!store) return 1;
  archive::CaptureAddOptions adding;
  adding.peerTimestamps = options.peerTimestamps;
  for (const std::string& capture : options.captures) {
    try {
      const archive::CaptureCounts counts = archive::AddCapture(*store, capture, adding);
      // The name as given, less what would steer the terminal.
      Print(stdout, archive::CaptureCountsText(platform::PrintableText(capture), counts) + "\n");
    } catch (const archive::ArchiveError& error) {
      Complain(error.what());
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Whether the batch can read the range back from the export: a regular file (or none yet),
// not the standard output, a pipe or a device.
bool ReadsBack(const std::string& exportPath) {
  if (exportPath == "-") return false;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(exportPath, error);
  return status.type() == std::filesystem::file_type::not_found ||
         status.type() == std::filesystem::file_type::regular;
}

// The range as a capture the batch reads: the --export file when it can be read back, else
// a file in memory, which the export then receives as well. Gives the capture's path, or
// nothing after saying why.
std::optional<std::string> RangeCapture(const DecodeOptions& options, archive::Archive& store,
                                        reports::BatchOrigins& origins,
                                        std::optional<platform::FileHandle>& memory) {
  archive::Range range;
  range.all = options.from->all;
  if (!range.all) range.fromMs = options.from->ms;
  range.toMs = options.to;
  range.station = options.station;
  archive::RangeStations stations;
  try {
    // Still written and read, so every output says what an empty batch gives; --check-limits
    // says it in its own answer.
    if (const std::string empty = archive::EmptyRangeReason(store, range);
        !empty.empty() && !options.checkLimits) {
      Complain(empty);
    }
  } catch (const archive::ArchiveError& error) {
    Complain(error.what());
    return std::nullopt;
  }
  const output::ByteProducer produce = [&](const output::ByteSink& sink) {
    archive::WriteRangeCapture(store, range, sink, &stations);
  };
  const std::optional<std::string>& exported = options.exportCapture;
  std::string path;
  try {
    if (exported && ReadsBack(*exported)) {
      path = *exported;
      const output::ReplaceResult result = output::ReplaceFileStreamed(path, produce);
      if (!result.written) {
        Complain(path + " could not be written: " + result.error);
        return std::nullopt;
      }
    } else {
      const int fd = ::memfd_create("kelvor1-range", MFD_CLOEXEC);
      memory.emplace(fd);
      bool held = fd >= 0;
      if (!held) {
        Complain(std::string("the range could not be held in memory: ") + std::strerror(errno));
        return std::nullopt;
      }
      const output::ByteSink hold = [&](std::string_view bytes) {
        return held = held && output::WriteAll(fd, bytes);
      };
      if (!exported) {
        produce(hold);
      } else {
        // The export as every output writes FILE: "-" the standard output, a device or a
        // pipe written into.
        const bool written = WriteOutput(*exported, [&](const output::ByteSink& sink) {
          produce([&](std::string_view bytes) { return hold(bytes) && sink(bytes); });
        });
        if (!written) return std::nullopt;
      }
      if (!held) {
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
bool WriteStatisticsAndHealth(const DecodeOptions& options, const app::ProgramState& state,
                              const reports::BatchOrigins* origins, const std::string& rangePath) {
  bool ok = true;
  if (options.stats) {
    // The limits --check-limits reads. Without the default file no beacon is outside any;
    // a file named and missing is a mistake worth saying, though the table is still written.
    const std::string path = options.limits.value_or(limits::DefaultLimitsPath());
    const limits::LimitsFile file =
        path.empty() ? limits::LimitsFile{}
                     : limits::ReadLimitsFile(path, presentation::ChannelCaptions());
    if (!file.error.empty() || (options.limits && !file.found)) {
      Complain(file.error.empty() ? "no limits file " + path : file.error);
      ok = false;
    }
    for (const limits::LimitProblem& problem : file.parsed.problems) {
      Complain(limits::ProblemText(path, problem));
    }
    const std::vector<reports::ChannelStatistics> rows =
        reports::ComputeChannelStatistics(state.store, &file.parsed.limits);
    ok = WriteOutput(*options.stats,
                     [&](const output::ByteSink& sink) {
                       reports::StreamStatisticsCSV(state.store, rows, sink, origins);
                     }) &&
         ok;
  }
  if (!options.health && !options.healthJson) return ok;
  health::BatchHealth health = state.health.Result();
  for (health::CaptureHealth& capture : health.captures) {
    if (!rangePath.empty() && capture.name == rangePath) capture.name = "archive range";
  }
  if (options.health) {
    // The JSON keeps each name as it is; the terminal is shown none of its controls.
    health::BatchHealth shown = health;
    for (health::CaptureHealth& capture : shown.captures) {
      capture.name = platform::PrintableText(capture.name);
      capture.error = platform::PrintableText(capture.error);
    }
    Print(stdout, reports::HealthText(shown));
  }
  if (options.healthJson) {
    const std::string json = reports::HealthJson(health);
    ok = WriteOutput(*options.healthJson, [&](const output::ByteSink& sink) { sink(json); }) && ok;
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
int CheckBeaconLimits(const DecodeOptions& options, app::ProgramState& state, bool batchRead,
                      char separator) {
  if (!batchRead) return Failed(options);
  const std::string path = options.limits.value_or(limits::DefaultLimitsPath());
  const limits::LimitsFile file = limits::ReadLimitsFile(path, presentation::ChannelCaptions());
  LimitCheck check;
  if (!file.found) {
    check = UnknownCheck("no limits file " + path);
  } else if (!file.error.empty()) {
    check = UnknownCheck(file.error);
  } else if (state.store.BeaconCount() == 0) {
    check = UnknownCheck(options.from ? "no beacon in the range" : "no beacon in the captures");
  } else if (!file.parsed.problems.empty()) {
    // A check that ignored part of its limits could miss the very limit it is run for.
    for (const limits::LimitProblem& problem : file.parsed.problems) {
      Complain(limits::ProblemText(path, problem));
    }
    check = UnknownCheck(limits::ProblemText(path, file.parsed.problems.front()));
  } else if (file.parsed.limits.Empty()) {
    check = UnknownCheck(path + " sets no limits");
  } else {
    // Past the last beacon is the last one, as the scroll bar and the TLM report take it.
    state.position.SetValue(options.positionGiven ? options.position : state.store.BeaconCount());
    beacon::BeaconValues values{};
    state.store.ValuesAt(state.position.Value(), values);
    check = CheckLimits(values, file.parsed.limits, separator);
  }
  Print(stdout, check.text);
  return std::fflush(stdout) == 0 ? check.status : kPluginUnknown;
}

// One reading of a batch (CAPTURE files, a range or a reception) and what its outputs need.
struct Batch {
  app::ProgramState state;
  headless::MemoryWindow window;
  std::optional<reports::BatchOrigins> origins;  // where a range's beacons came from
  std::optional<platform::FileHandle> rangeMemory;
  std::string rangeInMemory;  // the path a range held in memory is read through

  const reports::BatchOrigins* Origins() const { return origins ? &*origins : nullptr; }
};

// Fills the file list the batch load reads: the CAPTURE files, or the --from range. False
// after saying why not.
bool ChooseCaptures(const DecodeOptions& options, Batch& batch) {
  for (const std::string& capture : options.captures) {
    app::InsertIntoFileList(batch.state.fileList, capture);
  }
  if (!options.from) return true;
  const std::unique_ptr<archive::Archive> store = OpenArchive(options, true);
  if (!store) return false;
  batch.origins.emplace();
  const std::optional<std::string> range =
      RangeCapture(options, *store, *batch.origins, batch.rangeMemory);
  if (!range) return false;
  if (batch.rangeMemory) batch.rangeInMemory = *range;
  app::InsertIntoFileList(batch.state.fileList, *range);
  return true;
}

// --tlm, --csv and --analysis-csv, then the statistics and the health, in the order the
// help gives for the standard output; every output is tried even after one failed.
bool WriteReports(const DecodeOptions& options, Batch& batch, char separator) {
  const beacon::BeaconStore& store = batch.state.store;
  const headless::MemoryWindow& window = batch.window;
  bool ok = true;
  if (options.tlm) {
    ok = WriteOutput(*options.tlm,
                     [&](const output::ByteSink& sink) {
                       reports::StreamTLMReport(store, window, sink);
                     }) &&
         ok;
  }
  if (options.csv) {
    ok = WriteOutput(*options.csv,
                     [&](const output::ByteSink& sink) {
                       reports::StreamCSVExport(store, window, separator, sink);
                     }) &&
         ok;
  }
  if (options.analysisCsv) {
    ok = WriteOutput(*options.analysisCsv,
                     [&](const output::ByteSink& sink) {
                       reports::StreamAnalysisCSV(store, window, batch.Origins(), sink);
                     }) &&
         ok;
  }
  return WriteStatisticsAndHealth(options, batch.state, batch.Origins(), batch.rangeInMemory) && ok;
}

#if KELVOR_LIVE
// The reception and the forwarding beside the reading. Stop signals are caught from the
// start to the summary: they end the reception and the forwarding's wait, never the summary.
struct LiveSide {
  std::optional<live::LiveCli> live;
  std::unique_ptr<forward::ForwardRun> forwarding;
};

// Starts forwarding when asked, watching observer's frames; false after saying why not.
bool StartForwarding(const DecodeOptions& options, LiveSide& side, app::FrameObserver*& observer) {
  if (!options.forward.forward) return true;
  std::string problem;
  side.forwarding = forward::ForwardRun::Start(options.forward, problem);
  if (!side.forwarding) {
    Complain(problem);
    return false;
  }
  observer = side.forwarding->Observer(observer);
  if (side.live) side.live->onStop = [&side] { side.forwarding->Interrupt(); };
  return true;
}

// Drains the forwarding and prints the summary: one line for the reception and the
// forwarding's counts, then their reasons. False when forwarding left frames unsent.
bool FinishLiveSide(LiveSide& side) {
  forward::ForwardRun* forwarding = side.forwarding.get();
  if (!side.live) return !forwarding || forwarding->Finish(stderr) == 0;
  if (forwarding) {
    forwarding->Wait();
    forwarding->PrintNotices(stderr);
  }
  side.live->PrintSummary(forwarding ? forwarding->CountsText() : std::string());
  if (!forwarding) return true;
  forwarding->PrintReasons(stderr);
  return forwarding->ExitStatus() == 0;
}
#endif

// The CAPTURE files, a range or a reception read as the window would, then the outputs.
int ReadAndReport(DecodeOptions options) {
  const Refused refused = RefuseOutputs(options);
  if (refused.run) return Failed(options);
  Batch batch;
  batch.window.logging = false;
  batch.window.chart.shown = false;  // no output of ours shows the chart
  const char separator = presentation::LocaleDecimalSeparator();

  // Start-up, then "Open Kissfile" with the captures chosen, as the window runs them.
  presentation::InitChannels(batch.window, batch.state.store);
  batch.state.capture.peerTimestamps = options.peerTimestamps;
  presentation::BeaconView view(batch.window, batch.state.position, batch.state.store, separator);
  if (!ChooseCaptures(options, batch)) return Failed(options);
  PrintingObserver printer(options.frames, options.times, options.tnc.has_value());
  app::FrameObserver* observer = options.frames || options.times ? &printer : nullptr;
  LiveRun* liveRun = nullptr;
#if KELVOR_LIVE
  LiveSide side;
  if (options.tnc) liveRun = &side.live.emplace(stderr, std::string(kProgram));
  if (!StartForwarding(options, side, observer)) return 1;
#else
  if (options.forward.forward) {
    Complain("this kelvor1-decode was built without forwarding (Qt Network)");
    return 1;
  }
#endif
  app::ViewRefresh refresh(view, batch.window);
  bool ok = options.tnc ? ReceiveLive(options, batch.state, refresh, observer, liveRun)
                        : ReadBatch(batch.state, batch.window, refresh, observer);

  if (options.checkLimits) return CheckBeaconLimits(options, batch.state, ok, separator);

  // The user moves the scroll bar straight to the position; its change event does the rest.
  batch.state.position.SetValue(options.position);
  ok = WriteReports(options, batch, separator) && ok;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Complain(std::string("standard output could not be written: ") + std::strerror(errno));
    ok = false;
  }
#if KELVOR_LIVE
  ok = FinishLiveSide(side) && ok;
#endif
  return ok && !refused.output ? 0 : 1;
}

int Run(const DecodeOptions& options) {
  if (options.archiveAdd) return AddToArchive(options);
  if (options.satnogs.import) return ImportFromSatnogs(options);
  return ReadAndReport(options);
}

}  // namespace
}  // namespace kelvor::tools

int main(int argc, char** argv) {
  using namespace kelvor;
  using namespace kelvor::tools;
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
      Print(stdout, presentation::BeaconKsy());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case DecodeCommand::kRun:
      break;
  }
  return Run(line.options);
}
