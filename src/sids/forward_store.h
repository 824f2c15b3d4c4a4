// What forwarding keeps in the user's data folder: which frames each URL has accepted
// (so none is sent twice, across runs) and the requests still waiting to be sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sids/journal.h"
#include "sids/sids.h"

namespace kelvor::sids {

// A frame as forwarding tells it apart: its SiDS timestamp and its hex, joined by a tab.
std::string FrameKey(std::string_view timestamp, std::string_view frameHex);

// 128 bits that tell records apart: two FNV-1a passes, forwards and backwards.
struct Digest {
  std::uint64_t forwards = 0;
  std::uint64_t backwards = 0;
  bool operator==(const Digest&) const = default;
};
Digest DigestOf(std::string_view text);

// "Sent once per URL": (url, frame key) pairs that a server accepted. A station keeps
// them for years, so each is a line "<url> TAB <digest of the key>" on disk (about 80
// bytes, not the frame's 300) and only its digest in memory. A URL is its server: callers
// name it without user information (UrlWithoutUserInfo), and lines an earlier version
// wrote with it are read the same and rewritten without it.
class SentMemory {
 public:
  // persist false keeps additions in memory only (dry runs read, but never write). With
  // persist, a file that cannot be written is a LoadError as well.
  SentMemory(std::filesystem::path file, bool persist);

  bool Contains(const std::string& url, const std::string& key) const;
  bool Add(const std::string& url, const std::string& key, std::string& error);
  std::size_t Size() const { return entries_.size(); }
  int Damaged() const { return damaged_; }
  const std::string& LoadError() const { return loadError_; }

 private:
  struct DigestHash {
    std::size_t operator()(const Digest& d) const { return d.forwards ^ (d.backwards << 1); }
  };
  static std::string Record(const std::string& url, const std::string& key);

  Journal journal_;
  bool persist_;
  std::unordered_set<Digest, DigestHash> entries_;
  int damaged_ = 0;
  std::string loadError_;
};

struct PendingRequest {
  std::uint64_t id = 0;
  std::string url;  // in the queue without user information; as configured when sent
  std::string key;  // FrameKey of the frame
  std::string body;
};

// Requests not yet accepted or refused, in the order they were submitted. Every change
// is appended to the file at once; the file is compacted when it is mostly removals.
// URLs are kept without their user information (a queue an earlier version wrote with it
// is rewritten at load); whoever sends maps them back to the configured URL.
class PendingQueue {
 public:
  PendingQueue(std::filesystem::path file, bool persist);

  // Assigns request.id; request.url, as for Holds, is without user information.
  bool Add(PendingRequest& request, std::string& error);
  bool Remove(std::uint64_t id, std::string& error);
  bool Holds(const std::string& url, const std::string& key) const;
  const PendingRequest* Find(std::uint64_t id) const;
  const std::map<std::uint64_t, PendingRequest>& Requests() const { return requests_; }
  int Damaged() const { return damaged_; }
  const std::string& LoadError() const { return loadError_; }

 private:
  bool Compact(std::string& error);

  Journal journal_;
  bool persist_;
  std::map<std::uint64_t, PendingRequest> requests_;
  std::unordered_set<std::string> held_;  // url + '\n' + key
  std::uint64_t nextId_ = 1;
  std::size_t removals_ = 0;  // "-" lines in the file since it was last compacted
  int damaged_ = 0;
  std::string loadError_;
};

}  // namespace kelvor::sids
