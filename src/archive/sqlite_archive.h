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

// Opens the archive at path, creating it (and its folder) when nothing is there. A file
// that is not our archive, or one a newer program wrote, is refused with ArchiveError and
// left exactly as it was.
std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path);

}  // namespace kelvor::archive
