// kelvor1-decode's options, each declared once through CLI11 in its group; the usage lines
// and the option lists of --help are laid out from the same declarations.
#include "tools/decode_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "beacon/reception_time.h"
#include "platform/baud_rates.h"
#include "platform/decimal_number.h"
#include "sids/sids.h"

namespace kelvor::tools {
namespace {

constexpr std::string_view kProgram = "kelvor1-decode";
constexpr std::size_t kLineWidth = 79;          // no line of the help is longer
constexpr std::size_t kDescriptionColumn = 23;  // where an option's help starts

constexpr std::string_view kDescription =
    R"(Decode the Kelvor1 beacons in KISS capture files as the Kelvor1 Telemetry
Decoder window does, and write its reports without a window.

The CAPTURE files are read as one batch, in ascending order of their paths
(letter case ignored, digits compared as characters), into one store. With
--tnc, frames are received live from the station's TNC instead, until the
server closes the connection or SIGINT or SIGTERM arrives; the outputs are
written then, and a summary goes to the standard error: "frames N, beacons M;
recorded R, not recorded F (the last reason); frames too long: T", and with
--forward the forwarding's counts.

With --archive-add, the CAPTURE files are added to the archive instead, and
one line per capture says so: "pass17.kss: 1,204 frames, 1,180 beacons,
1,003 new". With --from, a time range of the archive is read as the batch in
place of CAPTURE files.
)";

constexpr std::string_view kFooter =
    R"(FILE "-" is the standard output: a range's export comes first, then the
lines of --frames and --times (each flushed as it is printed while receiving
live), the TLM report, the CSV export, the analysis CSV, the statistics, the
health and its JSON, in that order. A FILE that exists is replaced; no
output replaces a capture, the archive in use or the forwarding's database.
Numbers use the decimal separator of the user's locale (LC_ALL, LC_NUMERIC,
LANG), except in the analysis CSV, which always has dots.

Exit status:
  0  every capture was read and every output written
  1  a capture could not be opened (the batch ends there, and the outputs
     are still written for the captures read before it), the archive could
     not be opened, read or written (an add stops there), the TNC or the
     recording could not be opened at all, a frame received could not be
     recorded, or an output could not be written or was refused
  2  the command line was wrong
With --check-limits the exit status is the check's (see "Checking limits").
)";

// A wrong value, thrown from the option's check through CLI11's parse.
struct UsageProblem {
  std::string message;
};

// How an option's value is read, and what the option needs when the value is not that:
// "--position needs a whole number from 1, not '0'".
template <class T>
struct Reading {
  std::string need;
  std::function<std::optional<T>(const std::string&)> read;
  bool quoteValue = true;  // end the message with ", not 'VALUE'"
  // When set, the value as the message quotes it (a password hidden) and, after it in
  // brackets, what is wrong with it.
  std::function<std::string(const std::string&)> shown = {};
  std::function<std::string(const std::string&)> why = {};
};

Reading<std::string> AnyText() {
  return {"", [](const std::string& text) { return std::optional<std::string>(text); }};
}

// Digits only (no sign, no spaces), from 1 up to the largest int; accepts, when given, takes
// only some of those, and need then says which.
Reading<int> WholeNumber(std::string need = "a whole number from 1",
                         std::function<bool(int)> accepts = {}) {
  return {std::move(need),
          [accepts = std::move(accepts)](const std::string& text) -> std::optional<int> {
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
              return std::nullopt;
            }
            int value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || value < 1) return std::nullopt;
            if (accepts && !accepts(value)) return std::nullopt;
            return value;
          }};
}

Reading<double> DegreesUpTo(int limit) {
  const std::string bound = std::to_string(limit);
  return {"degrees from -" + bound + " to " + bound,
          [limit](const std::string& text) -> std::optional<double> {
            const std::optional<double> degrees = platform::FiniteDecimal(text);
            if (!degrees || std::fabs(*degrees) > limit) return std::nullopt;
            return degrees;
          }};
}

Reading<std::chrono::milliseconds> Seconds() {
  return {"seconds from 0",
          [](const std::string& text) -> std::optional<std::chrono::milliseconds> {
            const std::optional<double> seconds = platform::FiniteDecimal(text);
            if (!seconds || *seconds < 0 || *seconds > 1e6) return std::nullopt;
            return std::chrono::milliseconds(std::llround(*seconds * 1000));
          }};
}

Reading<TimeBound> RangeStart() {
  return {"\"all\" or an ISO 8601 UTC time (2026-12-01 or 2026-12-01T06:00:00Z)",
          [](const std::string& text) -> std::optional<TimeBound> {
            if (text == "all") return TimeBound{true, 0};
            const std::optional<std::int64_t> ms = ParseUtcTimeArgument(text);
            if (!ms) return std::nullopt;
            return TimeBound{false, *ms};
          }};
}

Reading<std::int64_t> RangeEnd() {
  return {"an ISO 8601 UTC time (2026-12-01 or 2026-12-01T06:00:00Z)", ParseUtcTimeArgument};
}

Reading<std::string> HttpUrl() {
  return {"an http or https URL",
          [](const std::string& text) -> std::optional<std::string> {
            if (!sids::IsUsableUrl(text)) return std::nullopt;
            return text;
          },
          true, sids::UrlForDisplay, sids::UrlProblem};
}

Reading<std::string> Callsign() {
  return {"a callsign",
          [](const std::string& text) -> std::optional<std::string> {
            if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;
            return text;
          },
          false};
}

// A value given again replaces the earlier one; a list option collects them all.
template <class Field, class Value>
void Store(Field& field, Value&& value) {
  field = std::forward<Value>(value);
}
template <class Value>
void Store(std::vector<std::string>& field, Value&& value) {
  field.push_back(std::forward<Value>(value));
}

bool IsFlag(const CLI::Option* option) { return option->get_expected_max() == 0; }

// Where a group's options stand in the usage lines at the top of --help.
enum class UsagePlace {
  kEveryForm,  // in brackets in every form: [--csv FILE]
  kOwnForm,    // a form of its own, led by the group's first option: --tnc HOST:PORT|DEVICE
  kNamed,      // named once after the forms: "Either form may add --forward and its options"
  kBareForm,   // a form of its own after those, without the other forms' options:
               // --archive-add [--archive FILE] CAPTURE...
  kAloneForm,  // as kBareForm, without CAPTURE files: --satnogs-import --norad N ...
};

class CommandLine;

// One titled group of options in --help. Its declarations are the options' only listing:
// name, value, how the value is read, and help.
class Group {
 public:
  Group(CommandLine& line, const std::string& title, UsagePlace place, std::string note = {});

  template <class T, class Field>
  CLI::Option* Value(const std::string& name, const std::string& valueName, Field& field,
                     Reading<T> reading, const std::string& help) {
    auto take = [name, reading = std::move(reading), &field](const std::string& text) {
      std::optional<T> value = reading.read(text);
      if (!value) {
        const std::string shown = reading.shown ? reading.shown(text) : text;
        const std::string why = reading.why ? " (" + reading.why(text) + ")" : "";
        throw UsageProblem{name + " needs " + reading.need +
                           (reading.quoteValue ? ", not '" + shown + "'" + why : "")};
      }
      Store(field, std::move(*value));
    };
    // Every value is checked in the order given, the one given last is kept (or all are,
    // for a list), as a script that repeats an option expects.
    return group_->add_option(name, help)
        ->type_name(valueName)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->each(take);
  }

  CLI::Option* Text(const std::string& name, const std::string& valueName,
                    std::optional<std::string>& field, const std::string& help) {
    return Value(name, valueName, field, AnyText(), help);
  }

  CLI::Option* Flag(const std::string& name, bool& field, const std::string& help) {
    return group_->add_flag(name, field, help);
  }

  CLI::Option_group* Options() { return group_; }

 private:
  CLI::Option_group* group_;
};

struct GroupPlace {
  const CLI::Option_group* group;
  UsagePlace place;
  std::vector<const CLI::Option*> alsoShown;   // another group's options its form shows too
  std::vector<const CLI::Option*> alsoNeeded;  // the same, which the form cannot do without
  std::vector<const CLI::Option*> refused;     // options of every form that this one refuses
};

bool AnyGiven(const std::vector<const CLI::Option*>& options) {
  return std::any_of(options.begin(), options.end(),
                     [](const CLI::Option* option) { return option->count() > 0; });
}

// The options that rules and other groups' forms refer to, kept as their declarations
// returned them.
struct Declared {
  const CLI::Option* ksy = nullptr;
  const CLI::Option* captures = nullptr;
  const CLI::Option* csv = nullptr;
  const CLI::Option* tlm = nullptr;
  CLI::Option* position = nullptr;
  const CLI::Option* analysisCsv = nullptr;
  const CLI::Option* frames = nullptr;
  const CLI::Option* times = nullptr;
  const CLI::Option* peerTimestamps = nullptr;
  const CLI::Option* stats = nullptr;
  const CLI::Option* health = nullptr;
  const CLI::Option* healthJson = nullptr;
  const CLI::Option* tnc = nullptr;
  const CLI::Option* record = nullptr;
  const CLI::Option* reconnect = nullptr;
  const CLI::Option* from = nullptr;
  const CLI::Option* to = nullptr;
  const CLI::Option* station = nullptr;
  const CLI::Option* exported = nullptr;
  const CLI::Option* add = nullptr;
  const CLI::Option* archive = nullptr;
  const CLI::Option* forward = nullptr;
  const CLI::Option* norad = nullptr;
};

// The whole command line: the declarations, the rules between options in the order they
// are checked, and the layout of --help.
class CommandLine {
 public:
  explicit CommandLine(DecodeOptions& options);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  void Parse(const std::vector<std::string>& args, DecodeCommandLine& result);
  std::string Help() const { return app_.help(); }

  CLI::App& App() { return app_; }
  void Place(const CLI::Option_group* group, UsagePlace place) {
    places_.push_back({group, place, {}, {}, {}});
  }
  // The form of group shows option (declared in another group) after its own.
  void AlsoShow(const CLI::Option_group* group, const CLI::Option* option, bool needed = false) {
    for (GroupPlace& place : places_) {
      if (place.group == group) (needed ? place.alsoNeeded : place.alsoShown).push_back(option);
    }
  }

  // The form of group leaves out option, though its group is in every form: a rule refuses it.
  void Refuses(const CLI::Option_group* group, const CLI::Option* option) {
    for (GroupPlace& place : places_) {
      if (place.group == group) place.refused.push_back(option);
    }
  }

  // A rule between options: message when it is broken.
  void Rule(std::function<bool()> broken, std::string message) {
    rules_.push_back({std::move(broken), std::move(message)});
  }
  // Any of these given without needed breaks the rule.
  void Needs(std::vector<const CLI::Option*> given, const CLI::Option* needed, std::string message);
  // Any option of group but needed given without needed breaks the rule (the group's later
  // options included).
  void Needs(const CLI::Option_group* group, const CLI::Option* needed, std::string message);

  // lead given with any of others breaks the rule.
  void Excludes(const CLI::Option* lead, std::vector<const CLI::Option*> others,
                std::string message);
  // lead given with any option of a group, or a CAPTURE file, but those allowed breaks the
  // rule.
  void GoesAlone(const CLI::Option* lead, std::vector<const CLI::Option*> allowed,
                 std::string message);

  // The options as declared; rules may read it when they run, once every group is declared.
  Declared& Options() { return declared_; }

  std::string Synopsis() const;

 private:
  std::string ProblemOf(const CLI::ParseError& error) const;
  std::string UnknownOption() const;

  CLI::App app_{std::string(kDescription), std::string(kProgram)};
  std::vector<GroupPlace> places_;
  std::vector<std::pair<std::function<bool()>, std::string>> rules_;
  Declared declared_;
};

Group::Group(CommandLine& line, const std::string& title, UsagePlace place, std::string note)
    : group_(line.App().add_option_group(title, std::move(note))) {
  group_->set_help_flag();  // CLI11 gives each group a copy of the program's --help
  line.Place(group_, place);
}

// The program's own options, listed last in --help, and the CAPTURE files.
void DeclareProgram(CLI::App& app, DecodeOptions& o, Declared& d) {
  // CLI11 answers these two by throwing.
  app.set_help_flag("--help", "print this help and exit");
  app.set_version_flag("--version", std::string(), "print the version and exit");
  d.ksy = app.add_flag(
      "--ksy", o.ksy,
      "print the beacon's Kaitai Struct description (.ksy), the form SatNOGS decoders take, "
      "and exit");
  d.captures = app.add_option("CAPTURE", o.captures);
}

void DeclareCapturesAndReports(CommandLine& line, DecodeOptions& o, Declared& d) {
  Group files(line, "Captures and reports", UsagePlace::kEveryForm);
  d.csv = files.Text("--csv", "FILE", o.csv, "write the CSV export of the batch to FILE");
  d.tlm = files.Text("--tlm", "FILE", o.tlm,
                     "write the TLM report to FILE, showing the beacon at the position given by "
                     "--position");
  d.position = files.Value("--position", "N", o.position, WholeNumber(),
                           "the beacon the TLM report shows, counted from 1 (default 1); a "
                           "position past the last beacon shows the last one");
  d.analysisCsv =
      files.Text("--analysis-csv", "FILE", o.analysisCsv,
                 "write the batch as a table for analysis to FILE: time_utc, station and the 67 "
                 "channels, one line per beacon, commas and dot decimals whatever the locale");
  d.frames = files.Flag("--frames", o.frames,
                        R"(print one line per frame read: its length, " | " and its bytes in )"
                        R"(hexadecimal ("3 | 004142"))");
  d.times = files.Flag("--times", o.times, "print one line per reception-time line met");
  d.peerTimestamps =
      files.Flag("--peer-timestamps", o.peerTimestamps,
                 "take a 9-byte frame of type 9 (gr-satellites' reception time, milliseconds "
                 "since 1970 UTC) as the reception time of the frames after it, as "
                 "PEER_TIMESTAMPS = YES does in conf.ini");
}

void DeclareStatistics(CommandLine& line, DecodeOptions& o, Declared& d) {
  Group group(line, "Statistics and capture health", UsagePlace::kEveryForm);
  d.stats = group.Text(
      "--stats", "FILE", o.stats,
      "write each channel's count, minimum, maximum, mean and last value (with the "
      "reception times of the extremes) and the beacons outside its yellow and red limits "
      "to FILE as CSV, commas and dot decimals");
  d.health = group.Flag(
      "--health", o.health,
      "print each capture's health and the batch's: frames by kind, bytes outside frames, a "
      "frame cut off at the end, duplicate beacons, reception times and passes");
  d.healthJson =
      group.Text("--health-json", "FILE", o.healthJson, "write the same health to FILE as JSON");
}

void DeclareLive(CommandLine& line, DecodeOptions& o, Declared& d) {
  Group live(line, "Live reception", UsagePlace::kOwnForm);
  d.tnc = live.Text(
      "--tnc", "HOST:PORT|DEVICE", o.tnc,
      "receive KISS frames from a TNC's TCP server (Dire Wolf 8001, UZ7HO SoundModem 8100, "
      "QtSoundModem 8105, gr-satellites 8100) or from a serial TNC, 8N1 (any DEVICE path "
      R"(starting with "/", a pseudo-terminal included))");
  live.Value("--baud", "N", o.baud,
             WholeNumber(platform::BaudRatesText(), platform::IsStandardBaudRate),
             "the serial TNC's baud rate (default " + std::to_string(platform::kDefaultBaud) + ")");
  d.record = live.Text("--record", "FILE", o.record,
                       "append every frame received to the capture FILE, a time frame before "
                       "each beacon, each frame on disk at once");
  d.reconnect =
      live.Flag("--reconnect", o.reconnect,
                "reconnect with growing pauses (1 s up to 60 s) when the connection is lost or "
                "the device vanishes, instead of ending");
  // The health describes files read whole; a reception has none.
  line.Refuses(live.Options(), d.health);
  line.Refuses(live.Options(), d.healthJson);
}

// Archive ranges and adding to the archive; --archive, declared with the adding, shows in
// the range's form too.
void DeclareArchive(CommandLine& line, DecodeOptions& o, Declared& d) {
  Group range(line, "Archive ranges", UsagePlace::kOwnForm,
              "TIME is UTC; a date alone is its midnight. Beacons come in order of reception "
              "time; those without one are in no range: only --from all holds them, after the "
              "others.");
  d.from = range.Value(
      "--from", "TIME", o.from, RangeStart(),
      "read the archive's beacons received from TIME on as the batch (\"all\": every beacon)");
  d.to =
      range.Value("--to", "TIME", o.to, RangeEnd(), "up to, not including, TIME (default: no end)");
  d.station = range.Value("--station", "CALL", o.station, Callsign(),
                          "only the beacons the station CALL received");
  d.exported = range.Text("--export", "FILE", o.exportCapture,
                          "also write the range to FILE as a capture, a time frame before each "
                          "beacon whose time differs from the one before");

  Group adding(line, "Adding to the archive", UsagePlace::kBareForm,
               "Each beacon is kept once: the same 144 bytes after the type byte received "
               "within 10 minutes of an archived copy are that beacon again, received once "
               "more; further apart they are another. A capture added again adds nothing, a "
               "recording that grew adds its new frames.");
  d.add = adding.Flag("--archive-add", o.archiveAdd,
                      "add the CAPTURE files to the archive (by the rules of --peer-timestamps) "
                      "and write nothing else");
  d.archive =
      adding.Text("--archive", "FILE", o.archive,
                  "the archive to use (default ~/.local/share/kelvor1/archive.sqlite); with --tnc, "
                  "every frame received is added to it as well (without --archive, nothing is)");
  line.AlsoShow(range.Options(), d.archive);
}

// Which form the command line is: CAPTURE files, --tnc, --from, --archive-add or --ksy.
void RuleForms(CommandLine& line, const DecodeOptions& o, const Declared& d) {
  line.GoesAlone(d.ksy, {}, "--ksy prints the description alone: nothing goes with it");
  line.Excludes(d.tnc, {d.captures}, "--tnc reads live: no CAPTURE file goes with it");
  line.Needs({d.record, d.reconnect}, d.tnc, "--record and --reconnect go with --tnc");
  line.Excludes(d.tnc, {d.health, d.healthJson},
                "--health and --health-json describe CAPTURE files: --tnc does not go with them");
  line.Excludes(d.from, {d.captures}, "--from reads the archive: no CAPTURE file goes with it");
  line.Excludes(d.from, {d.tnc}, "--from reads the archive: --tnc does not go with it");
  line.Needs({d.to, d.station, d.exported}, d.from, "--to, --station and --export go with --from");
  line.Rule([&o, to = d.to] { return to->count() > 0 && o.from && o.from->all; },
            "--from all is the whole archive: --to does not go with it");
  line.Excludes(d.add, {d.from, d.tnc},
                "--archive-add adds CAPTURE files: --from and --tnc do not go with it");
  line.GoesAlone(d.add, {d.captures, d.archive, d.peerTimestamps},
                 "--archive-add writes nothing else: only --archive and --peer-timestamps go "
                 "with it");
  line.Rule(
      [d, &o] {
        return d.tnc->count() == 0 && d.captures->count() == 0 && d.from->count() == 0 &&
               d.ksy->count() == 0 && !o.satnogs.import;
      },
      "no CAPTURE file given");
}

// --check-limits: a form of its own, for monitoring systems, that prints nothing else.
void DeclareLimitCheck(CommandLine& line, DecodeOptions& o, const Declared& d) {
  Group check(line, "Checking limits", UsagePlace::kBareForm,
              "The beacon checked is the newest of the batch (CAPTURE files, or an archive "
              "range with --from, --to, --station and --archive), or the one --position "
              "gives. The first line reads \"KELVOR1 OK - 67 channels within limits\", "
              "\"KELVOR1 WARNING - ...\" or \"KELVOR1 CRITICAL - Battery Volt 6.51 V < 6.80 V "
              "(red)\", and with more than one channel outside, a line follows for each. A "
              "value on a limit is within it. Exit status: 0 within limits, 1 outside a "
              "yellow limit, 2 outside a red limit, 3 unknown (no limits file, a limits file "
              "with a line the check had to ignore or with no limits at all, no beacon, a "
              "capture or the archive that could not be read, or a wrong command line: "
              "\"KELVOR1 UNKNOWN - ...\"). Every problem in the limits file goes to the "
              "standard error; the first one is named on the first line.");
  const CLI::Option* checking = check.Flag(
      "--check-limits", o.checkLimits,
      "check one beacon's channels against the yellow and red limits and print each channel "
      "outside them");
  const CLI::Option* limitsFile =
      check.Text("--limits", "FILE", o.limits,
                 "the limits to check against, and --stats counts against (default "
                 "~/.config/kelvor1/limits.ini)");
  d.position->each([&o](const std::string&) { o.positionGiven = true; });
  line.AlsoShow(check.Options(), d.position);
  // Statistics count the beacons outside the same limits.
  line.Rule(
      [limitsFile, checking, stats = d.stats] {
        return limitsFile->count() > 0 && checking->count() == 0 && stats->count() == 0;
      },
      "--limits goes with --check-limits or --stats");
  // --forward is declared after this group: the rule reads it when it runs.
  line.Rule(
      [checking, &d] {
        return checking->count() > 0 &&
               AnyGiven({d.csv, d.tlm, d.analysisCsv, d.frames, d.times, d.tnc, d.add, d.forward});
      },
      "--check-limits prints the check alone: --csv, --tlm, --analysis-csv, --frames, --times, "
      "--tnc, --archive-add and --forward do not go with it");
}

void DeclareForwarding(CommandLine& line, DecodeOptions& o, Declared& d) {
  sids::ForwardCliOptions& f = o.forward;
  Group forwarding(
      line, "Forwarding (SiDS, to SatNOGS DB and team servers)", UsagePlace::kNamed,
      "Settings are read from ~/.config/kelvor1/forwarding.ini; frames a server has accepted "
      "and frames still waiting are kept in ~/.local/share/kelvor1. A dry run counts the "
      "requests it printed as \"written\". With --forward the exit status is also 1 when "
      "frames were left unsent (still queued at the timeout or the signal, kept for the next "
      "run, or refused by a server), when another program is already forwarding from that "
      "folder (nothing is sent), and when the record of sent frames cannot be read or "
      "written.");
  d.forward =
      forwarding.Flag("--forward", f.forward,
                      "send every beacon read whose reception time is known to the configured "
                      "URLs, once per URL, then wait for the queue to drain before exiting");
  forwarding.Value("--callsign", "CALL", f.callsign, Callsign(),
                   "the station's callsign (overrides the settings)");
  forwarding.Value("--latitude", "DEG", f.latitude, DegreesUpTo(90),
                   "the station's latitude, north positive");
  forwarding.Value("--longitude", "DEG", f.longitude, DegreesUpTo(180),
                   "the station's longitude, east positive");
  d.norad =
      forwarding.Value("--norad", "N", f.noradId, WholeNumber(), "the satellite's NORAD number");
  forwarding.Value("--forward-url", "URL", f.urls, HttpUrl(),
                   "a URL to send to; repeat for several (replaces the configured ones)");
  forwarding.Flag("--dry-run", f.dryRun, "print each request (URL and body) instead of sending");
  forwarding.Value("--forward-timeout", "S", f.timeout, Seconds(),
                   "wait at most S seconds for the queue (default 300); with --tnc, SIGINT or "
                   "SIGTERM ends the wait at once");
  // --norad also names the satellite an import asks for.
  line.Rule(
      [group = forwarding.Options(), forward = d.forward, norad = d.norad, &o] {
        if (forward->count() > 0) return false;
        for (const CLI::Option* option : group->get_options()) {
          if (option != forward && option->count() > 0 && !(option == norad && o.satnogs.import))
            return true;
        }
        return false;
      },
      "the forwarding options need --forward");
}

// --satnogs-import's group; --archive and --norad, of other groups, go with it too.
void DeclareSatnogsImport(CommandLine& line, DecodeOptions& o, const Declared& d) {
  SatnogsImportOptions& s = o.satnogs;
  Group satnogs(line, "Importing from SatNOGS DB", UsagePlace::kAloneForm,
                "The token (from your profile on db.satnogs.org) is read from --token-file, "
                "else from ~/.config/kelvor1/satnogs.ini; it is never printed. Each page is "
                "stored with the newest time fully imported, so a later import without --since "
                "goes on from there (less an hour) and an interrupted one loses no page stored. "
                "The exit status is 1 when SatNOGS DB refused the token or not every page "
                "came.");
  const CLI::Option* import = satnogs.Flag(
      "--satnogs-import", s.import,
      "add the telemetry SatNOGS DB holds for the satellite --norad N to the archive: the "
      "frames with their time and the station that heard them, and write nothing else");
  std::vector<const CLI::Option*> own = {import};
  own.push_back(satnogs.Value("--since", "TIME", s.since, RangeEnd(),
                              "only frames received from TIME on (default: where the last "
                              "import ended)"));
  own.push_back(
      satnogs.Value("--until", "TIME", s.until, RangeEnd(), "only frames received before TIME"));
  own.push_back(satnogs.Text("--token-file", "FILE", s.tokenFile,
                             "read the API token from FILE's first line"));
  own.push_back(satnogs.Value("--satnogs-url", "URL", s.url, HttpUrl(),
                              "the API's root (default https://db.satnogs.org/api/), for a "
                              "mirror"));
  line.AlsoShow(satnogs.Options(), d.archive);
  line.AlsoShow(satnogs.Options(), d.norad, true);
  line.Needs(satnogs.Options(), import,
             "--since, --until, --token-file and --satnogs-url go "
             "with --satnogs-import");
  line.Rule([import, norad = d.norad] { return import->count() > 0 && norad->count() == 0; },
            "--satnogs-import needs --norad N");
  own.push_back(d.archive);
  own.push_back(d.norad);
  line.GoesAlone(import, std::move(own),
                 "--satnogs-import writes nothing else: only --archive, --norad and its own "
                 "options go with it");
}

// Every option of kelvor1-decode. Adding an option is one declaration in its group; the
// order of the groups is the order of --help, and the order of the rules decides which
// problem a command line that breaks several is told.
void Declare(CommandLine& line, DecodeOptions& o) {
  Declared& d = line.Options();
  DeclareProgram(line.App(), o, d);
  DeclareCapturesAndReports(line, o, d);
  DeclareStatistics(line, o, d);
  DeclareLive(line, o, d);
  DeclareArchive(line, o, d);
  RuleForms(line, o, d);
  DeclareLimitCheck(line, o, d);
  DeclareForwarding(line, o, d);
  DeclareSatnogsImport(line, o, d);
}

// ---- the rules ----

void CommandLine::Excludes(const CLI::Option* lead, std::vector<const CLI::Option*> others,
                           std::string message) {
  Rule([lead, others = std::move(others)] { return lead->count() > 0 && AnyGiven(others); },
       std::move(message));
}

void CommandLine::GoesAlone(const CLI::Option* lead, std::vector<const CLI::Option*> allowed,
                            std::string message) {
  Rule(
      [this, lead, allowed = std::move(allowed)] {
        if (lead->count() == 0) return false;
        const auto refused = [&](const CLI::Option* option) {
          return option != lead && option->count() > 0 &&
                 std::find(allowed.begin(), allowed.end(), option) == allowed.end();
        };
        const CLI::App& app = app_;
        const std::vector<const CLI::Option*> positionals =
            app.get_options([](const CLI::Option* option) { return option->get_positional(); });
        if (std::any_of(positionals.begin(), positionals.end(), refused)) return true;
        for (const CLI::App* group : app.get_subcommands({})) {
          const std::vector<const CLI::Option*> options = group->get_options();
          if (std::any_of(options.begin(), options.end(), refused)) return true;
        }
        return false;
      },
      std::move(message));
}

void CommandLine::Needs(std::vector<const CLI::Option*> given, const CLI::Option* needed,
                        std::string message) {
  Rule(
      [given = std::move(given), needed] {
        if (needed->count() > 0) return false;
        for (const CLI::Option* option : given) {
          if (option->count() > 0) return true;
        }
        return false;
      },
      std::move(message));
}

void CommandLine::Needs(const CLI::Option_group* group, const CLI::Option* needed,
                        std::string message) {
  Rule(
      [group, needed] {
        if (needed->count() > 0) return false;
        for (const CLI::Option* option : group->get_options()) {
          if (option != needed && option->count() > 0) return true;
        }
        return false;
      },
      std::move(message));
}

// ---- parsing ----

std::string CommandLine::UnknownOption() const {
  for (const std::string& extra : app_.remaining()) {
    if (extra == "--") continue;  // CLI11 keeps the end of the options here too
    return "unknown option " + (extra.starts_with("--") ? extra.substr(0, extra.find('=')) : extra);
  }
  return {};
}

// CLI11 says "--csv: 1 required FILE missing" when the command line ends before a value;
// ours says it as the help would.
std::string CommandLine::ProblemOf(const CLI::ParseError& error) const {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string name = what.substr(0, what.find(':'));
    if (app_.get_option_no_throw(name) != nullptr) return "option " + name + " needs a value";
  }
  return what;
}

void CommandLine::Parse(const std::vector<std::string>& args, DecodeCommandLine& result) {
  // CLI11 is looser with "=" than the help: it reads "--csv=" as "--csv" and takes the next
  // argument for the value (so a slip such as "--csv= pass17.kss" would write over the
  // capture), and it sets a flag given "=true". Both are refused.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    const std::size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string::npos) continue;
    const std::string name = arg.substr(0, equals);
    const CLI::Option* option = app_.get_option_no_throw(name);
    if (option == nullptr) continue;  // CLI11 keeps it for UnknownOption
    if (IsFlag(option)) {
      result.problem = "option " + name + " takes no value";
      return;
    }
    if (equals + 1 == arg.size()) {
      result.problem = "option " + name + " needs a value";
      return;
    }
  }
  try {
    app_.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    result.command = DecodeCommand::kHelp;
    return;
  } catch (const CLI::CallForVersion&) {
    result.command = DecodeCommand::kVersion;
    return;
  } catch (const UsageProblem& problem) {
    result.problem = problem.message;
    return;
  } catch (const CLI::ParseError& error) {
    result.problem = ProblemOf(error);
    return;
  }
  result.problem = UnknownOption();
  for (const auto& [broken, message] : rules_) {
    if (!result.problem.empty()) break;
    if (broken()) result.problem = message;
  }
}

// ---- the help ----

// Lays units (words, or whole "[--csv FILE]" items) out after start, in lines of at most
// kLineWidth characters, each further line indented by indent; a unit is never split.
std::string Wrap(std::string line, const std::vector<std::string>& units, std::size_t indent) {
  std::string out;
  bool lineHasUnit = false;
  for (const std::string& unit : units) {
    if (lineHasUnit && line.size() + 1 + unit.size() > kLineWidth) {
      out += line + '\n';
      line.assign(indent, ' ');
      lineHasUnit = false;
    }
    if (lineHasUnit) line += ' ';
    line += unit;
    lineHasUnit = true;
  }
  return out + line + '\n';
}

// The words of text; a quoted part ("3 | 004142") stays one word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : text) {
    if (c == ' ' && !quoted) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    if (c == '"') quoted = !quoted;
    word += c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string OptionText(const CLI::Option* option) {
  const std::string name = option->get_name();
  return IsFlag(option) ? name : name + " " + option->get_type_name();
}

std::string OptionHelp(const CLI::Option* option) {
  std::string start = "  " + OptionText(option);
  std::string out;
  if (start.size() + 1 > kDescriptionColumn) {
    out = start + '\n';
    start.clear();
  }
  start.resize(kDescriptionColumn, ' ');
  return out + Wrap(start, Words(option->get_description()), kDescriptionColumn);
}

std::string CommandLine::Synopsis() const {
  const auto everyFormBut = [this](const std::vector<const CLI::Option*>& refused) {
    std::vector<std::string> form;
    for (const GroupPlace& group : places_) {
      if (group.place != UsagePlace::kEveryForm) continue;
      for (const CLI::Option* option : group.group->get_options()) {
        if (std::find(refused.begin(), refused.end(), option) != refused.end()) continue;
        form.push_back("[" + OptionText(option) + "]");
      }
    }
    return form;
  };
  const std::vector<std::string> everyForm = everyFormBut({});
  const std::vector<const CLI::Option*> positionals =
      app_.get_options([](const CLI::Option* option) { return option->get_positional(); });

  std::vector<std::vector<std::string>> forms;
  forms.push_back(everyForm);
  for (const CLI::Option* positional : positionals)
    forms[0].push_back(positional->get_name() + "...");
  // A form: the group's first option, then the others (its own, those it borrows) in brackets.
  const auto formOf = [](const GroupPlace& group) {
    std::vector<std::string> form;
    for (const CLI::Option* option : group.group->get_options()) {
      form.push_back(form.empty() ? OptionText(option) : "[" + OptionText(option) + "]");
      if (form.size() == 1) {
        for (const CLI::Option* needed : group.alsoNeeded) form.push_back(OptionText(needed));
      }
    }
    for (const CLI::Option* option : group.alsoShown)
      form.push_back("[" + OptionText(option) + "]");
    return form;
  };
  for (const GroupPlace& group : places_) {
    if (group.place != UsagePlace::kOwnForm) continue;
    std::vector<std::string> form = formOf(group);
    const std::vector<std::string> others = everyFormBut(group.refused);
    form.insert(form.end(), others.begin(), others.end());
    forms.push_back(std::move(form));
  }

  const std::string usage = "Usage: ";
  const std::string program = app_.get_name() + " ";
  const std::string indent(usage.size(), ' ');
  std::string out;
  for (const std::vector<std::string>& form : forms) {
    out += Wrap((out.empty() ? usage : indent) + program, form, usage.size() + program.size());
  }
  for (const GroupPlace& group : places_) {
    if (group.place != UsagePlace::kNamed) continue;
    const std::string leader = group.group->get_options().front()->get_name();
    out += indent + (forms.size() == 2 ? "Either" : "Any") + " form above may add " + leader +
           " and its options (below).\n";
  }
  for (const GroupPlace& group : places_) {
    if (group.place != UsagePlace::kBareForm && group.place != UsagePlace::kAloneForm) continue;
    std::vector<std::string> form = formOf(group);
    if (group.place == UsagePlace::kBareForm) {
      for (const CLI::Option* positional : positionals)
        form.push_back(positional->get_name() + "...");
    }
    out += Wrap(indent + program, form, usage.size() + program.size());
  }
  // The program's own options each stand alone: --help | --version | ...
  std::string alone;
  for (const CLI::Option* option :
       app_.get_options([](const CLI::Option* option) { return option->nonpositional(); })) {
    alone += (alone.empty() ? "" : " | ") + option->get_name();
  }
  out += indent + program + alone + "\n";
  return out;
}

// The help made from the declarations: usage lines, description, each group with its
// options and its note, the program's own options, the footer.
class HelpLayout : public CLI::FormatterBase {
 public:
  explicit HelpLayout(const CommandLine& line) : line_(line) {}

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = line_.Synopsis() + "\n" + app->get_description() + "\n";
    for (const CLI::App* group : app->get_subcommands({})) {
      out += group->get_group() + ":\n";
      for (const CLI::Option* option : group->get_options()) out += OptionHelp(option);
      if (!group->get_description().empty()) out += Wrap("  ", Words(group->get_description()), 2);
      out += "\n";
    }
    const std::vector<const CLI::Option*> own =
        app->get_options([](const CLI::Option* option) { return option->nonpositional(); });
    if (!own.empty()) {
      out += "Other options:\n";
      for (const CLI::Option* option : own) out += OptionHelp(option);
      out += "\n";
    }
    return out + app->get_footer();
  }

 private:
  const CommandLine& line_;
};

CommandLine::CommandLine(DecodeOptions& options) {
  // Unknown options are kept for us to name; CLI11's own message lists them all.
  app_.allow_extras();
  Declare(*this, options);
  app_.footer(std::string(kFooter));
  app_.formatter(std::make_shared<HelpLayout>(*this));
}

}  // namespace

std::optional<std::int64_t> ParseUtcTimeArgument(const std::string& text) {
  if (text.size() == 10) {
    // A date alone: its midnight, read through the same parser as a full time.
    const std::optional<beacon::ReceptionTime> day = beacon::ParseReceptionTime(text + "T00:00:00");
    if (!day) return std::nullopt;
    return day->ms;
  }
  // Date, "T", time and "Z": the zone must be said, so a local time is never taken for UTC.
  if (text.size() < 20 || text[10] != 'T' || text.back() != 'Z') return std::nullopt;
  const std::string body = text.substr(0, text.size() - 1);
  if (body.size() > 19) {
    if (body[19] != '.' || body.size() == 20 ||
        body.find_first_not_of("0123456789", 20) != std::string::npos) {
      return std::nullopt;
    }
  }
  const std::optional<beacon::ReceptionTime> time = beacon::ParseReceptionTime(body);
  if (!time) return std::nullopt;
  return time->ms;
}

bool AsksForLimitCheck(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--check-limits") return true;
  }
  return false;
}

DecodeCommandLine ParseDecodeCommandLine(const std::vector<std::string>& args) {
  DecodeCommandLine result;
  CommandLine line(result.options);
  line.Parse(args, result);
  if (result.problem.empty() && result.command == DecodeCommand::kRun && result.options.ksy) {
    result.command = DecodeCommand::kKsy;
  }
  return result;
}

std::string DecodeHelpText() {
  DecodeOptions unused;
  return CommandLine(unused).Help();
}

}  // namespace kelvor::tools
