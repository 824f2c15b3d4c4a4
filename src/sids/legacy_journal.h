// The journal files an earlier version kept forwarding's memory in, read once to bring
// them into the database: one record per line, each line with its own checksum so a line
// cut off by a crash is told apart. They name the servers a station sends to, so a file
// rewritten here stays the user's alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sids/forward_store.h"

namespace kelvor::sids {

struct JournalRead {
  std::vector<std::string> records;  // the intact lines' payloads, in file order
  int damaged = 0;                   // lines skipped: cut short, bad checksum
  std::string error;                 // why the file could not be read; empty if it is absent
};

class Journal {
 public:
  explicit Journal(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // Anything at the path other than a plain file (a folder, a device) is an error, not an
  // empty journal.
  JournalRead Read() const;
  // The whole file anew (payloads must not hold a line feed); false with error on failure,
  // the file then as before.
  bool Rewrite(const std::vector<std::string>& payloads, std::string& error);

 private:
  std::filesystem::path path_;
};

// An earlier version's sent memory: one line "<url> TAB <32 hex digits of DigestOf(key)>"
// per accepted frame. Lines cut off or of another shape are skipped and counted; URLs
// lose their user information.
struct SentJournal {
  std::vector<std::pair<std::string, Digest>> entries;  // url, digest of the frame key
  int damaged = 0;
  bool withUserInfo = false;  // some line named its URL with user information
  std::string error;          // the file could not be read
};
SentJournal ReadSentJournal(const std::filesystem::path& file);

// An earlier version's queue: "+" lines add a request, "-" lines remove one, a repeated
// id's last line wins. What is left, by id.
struct QueueJournal {
  std::map<std::uint64_t, PendingRequest> requests;
  int damaged = 0;
  bool withUserInfo = false;
  std::string error;
};
QueueJournal ReadQueueJournal(const std::filesystem::path& file);

// A queue journal's line adding the request, as an earlier version wrote it.
std::string QueueAddRecord(const PendingRequest& request);

}  // namespace kelvor::sids
