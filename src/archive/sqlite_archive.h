// The archive in one SQLite file: opened only when it is ours, migrated forward step by
// step, written in WAL mode so a reader never waits for a writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace kelvor::archive {

// Marks the file as ours (PRAGMA application_id): "KV1A".
inline constexpr std::int32_t kApplicationId = 0x4B563141;
// The schema this program writes (PRAGMA user_version); older files are migrated to it.
inline constexpr int kSchemaVersion = 3;

// The archive's file in a data folder; forwarding's tables live in the same file.
inline constexpr std::string_view kArchiveFileName = "archive.sqlite";

// kArchiveFileName in the user's data folder.
std::string DefaultArchivePath();

// Opens the archive at path, creating it (and its folder) when nothing is there; a new
// file is the user's alone (mode 0600), as are the files SQLite makes beside it. A file
// that is not our archive, or one a newer program wrote, is refused with ArchiveError and
// left exactly as it was.
std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path);

// Opens the archive at path for reading alone: nothing is created, migrated or written,
// and no -wal or -shm file is left behind, so a read-only archive (a backup, another
// user's) reads as well. "no archive at <path>" (ArchiveError) when no file is there; the
// same refusals as OpenSqliteArchive. Every write throws.
std::unique_ptr<Archive> ReadSqliteArchive(const std::string& path);

// Whether path is the archive at archivePath or one of SQLite's files beside it, by the
// file itself (through links and other spellings of the path).
bool IsArchiveFile(const std::string& path, const std::string& archivePath);

// How often the archive read the beacons around a time for its dedup; for the tests and
// the benchmarks, which cannot see it otherwise.
std::uint64_t DedupWindowReads(const Archive& archive);

}  // namespace kelvor::archive
