// kelvor1-decode's command line: each option declared once with its help, grouped, the
// --help text made from those declarations, and the rules between options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/baud_rates.h"
#include "sids/forward_cli_options.h"

namespace kelvor::tools {

// One end of an archive range: milliseconds since 1970 UTC, or the whole archive.
struct TimeBound {
  bool all = false;
  std::int64_t ms = 0;

  bool operator==(const TimeBound&) const = default;
};

// "2026-12-01" (its midnight) or "2026-12-01T06:00:00Z" (seconds and a fraction optional),
// always UTC; nothing for any other text.
std::optional<std::int64_t> ParseUtcTimeArgument(const std::string& text);

// --satnogs-import and its options; the satellite is --norad's.
struct SatnogsImportOptions {
  bool import = false;
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::string> tokenFile;
  std::optional<std::string> url;

  bool operator==(const SatnogsImportOptions&) const = default;
};

struct DecodeOptions {
  std::optional<std::string> csv;
  std::optional<std::string> tlm;
  int position = 1;
  bool frames = false;
  bool times = false;
  bool peerTimestamps = false;
  std::optional<std::string> tnc;
  int baud = platform::kDefaultBaud;
  std::optional<std::string> record;
  bool reconnect = false;
  sids::ForwardCliOptions forward;
  std::vector<std::string> captures;
  std::optional<std::string> analysisCsv;
  std::optional<std::string> archive;  // unset: the default archive in the data folder
  bool archiveAdd = false;
  std::optional<TimeBound> from;
  std::optional<std::int64_t> to;
  std::optional<std::string> station;
  std::optional<std::string> exportCapture;
  std::optional<std::string> stats;
  bool health = false;
  std::optional<std::string> healthJson;
  bool ksy = false;
  SatnogsImportOptions satnogs;
  bool checkLimits = false;
  std::optional<std::string> limits;  // unset: limits.ini in the user's config folder
  bool positionGiven = false;         // --check-limits checks the newest beacon without it

  bool operator==(const DecodeOptions&) const = default;
};

enum class DecodeCommand { kRun, kHelp, kVersion, kKsy };

struct DecodeCommandLine {
  DecodeCommand command = DecodeCommand::kRun;
  DecodeOptions options;
  std::string problem;  // set: the command line is wrong (exit status 2), and this says why
};

// Whether args ask for --check-limits, whose wrong command line exits 3 (unknown), as a
// monitoring plugin's must.
bool AsksForLimitCheck(const std::vector<std::string>& args);

// args: what follows the program's name, as given. A wrong value, an unknown option and
// options that do not go together all come back as problem; --help and --version win over
// the last two.
DecodeCommandLine ParseDecodeCommandLine(const std::vector<std::string>& args);

// The --help text, also printed after a wrong command line.
std::string DecodeHelpText();

}  // namespace kelvor::tools
