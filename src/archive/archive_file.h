// The archive's file: opened only when it is ours, its schema (the beacons' tables and
// forwarding's) migrated forward step by step, written in WAL mode so a reader never waits
// for a writer. The beacon archive and forwarding's tables open it the same way.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/sqlite_database.h"

namespace kelvor::archive {

// Opens the file at db's path for writing, creating it (and its folder) when nothing is
// there, and brings its schema up to date. A file that is not our archive, or one a newer
// program wrote, is refused with ArchiveError and left exactly as it was.
void OpenArchiveFile(Database& db);

// Opens the file for reading alone, after the same refusals; its schema version, or
// nothing when no file is there.
std::optional<std::int64_t> OpenArchiveFileReadOnly(Database& db);

}  // namespace kelvor::archive
