// kelvor1-decode's --satnogs-import: the token found, the import run on an event loop of
// its own, and its report printed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "satnogs/satnogs_import.h"

namespace kelvor::satnogs {

struct CliRequest {
  std::string archivePath;
  int norad = 0;
  std::optional<std::int64_t> sinceMs;
  std::optional<std::int64_t> untilMs;
  std::optional<std::string> tokenFile;  // unset: the token in satnogs.ini
  std::optional<std::string> url;        // unset: kDefaultApiUrl
};

// Prints the counts on out ("SatNOGS DB, NORAD 12345: 3 pages, ...") and every reason on
// err, each line led by program and ": ". Returns the exit status: 0 when every page came.
int RunImportCli(const CliRequest& request, std::FILE* out, std::FILE* err,
                 const std::string& program, ImportOptions options = {});

}  // namespace kelvor::satnogs
