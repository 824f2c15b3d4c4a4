// The sent memory and the pending queue on their journals.
#include "sids/forward_store.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvor::sids {

namespace {

std::vector<std::string_view> Fields(std::string_view record) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = record.find('\t', start);
    fields.push_back(record.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<std::uint64_t> ParseId(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string HeldKey(const std::string& url, const std::string& key) { return url + '\n' + key; }

std::string AddRecord(const PendingRequest& r) {
  return "+\t" + std::to_string(r.id) + '\t' + r.url + '\t' + r.key + '\t' + r.body;
}

}  // namespace

std::string FrameKey(std::string_view timestamp, std::string_view frameHex) {
  std::string key(timestamp);
  key += '\t';
  key += frameHex;
  return key;
}

Digest DigestOf(std::string_view text) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  Digest digest{14695981039346656037u, 0x6c62272e07bb0142u};
  for (char c : text) {
    digest.forwards = (digest.forwards ^ static_cast<unsigned char>(c)) * kPrime;
  }
  for (auto c = text.rbegin(); c != text.rend(); ++c) {
    digest.backwards = (digest.backwards ^ static_cast<unsigned char>(*c)) * kPrime;
  }
  return digest;
}

std::string SentMemory::Record(const std::string& url, const std::string& key) {
  const Digest digest = DigestOf(key);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(digest.forwards),
                static_cast<unsigned long long>(digest.backwards));
  return url + '\t' + hex;
}

SentMemory::SentMemory(std::filesystem::path file, bool persist)
    : journal_(std::move(file)), persist_(persist) {
  JournalRead read = journal_.Read();
  loadError_ = read.error;
  damaged_ = read.damaged;
  // The intact lines move to the front of read.records, for a repair to write back.
  std::size_t intact = 0;
  bool withUserInfo = false;
  for (std::string& record : read.records) {
    const std::vector<std::string_view> fields = Fields(record);
    if (fields.size() != 2 || fields[1].size() != 32 ||
        fields[1].find_first_not_of("0123456789abcdef") != std::string_view::npos) {
      ++damaged_;
      continue;
    }
    std::string plain = UrlWithoutUserInfo(fields[0]);
    if (plain.size() != fields[0].size()) {
      withUserInfo = true;
      record = plain + '\t' + std::string(fields[1]);
    }
    entries_.insert(DigestOf(record));
    if (&read.records[intact] != &record) read.records[intact] = std::move(record);
    ++intact;
  }
  read.records.resize(intact);
  if (!persist_ || !loadError_.empty()) return;
  // A cut-off last line would swallow the next append, and a password an earlier version
  // wrote should not stay on disk: write the file clean first.
  if (damaged_ > 0 || withUserInfo) {
    journal_.Rewrite(read.records, loadError_);
  } else {
    journal_.Prepare(loadError_);
  }
}

bool SentMemory::Contains(const std::string& url, const std::string& key) const {
  return entries_.contains(DigestOf(Record(url, key)));
}

bool SentMemory::Add(const std::string& url, const std::string& key, std::string& error) {
  const std::string record = Record(url, key);
  if (!entries_.insert(DigestOf(record)).second) return true;
  return !persist_ || journal_.Append(record, error);
}

PendingQueue::PendingQueue(std::filesystem::path file, bool persist)
    : journal_(std::move(file)), persist_(persist) {
  JournalRead read = journal_.Read();
  loadError_ = read.error;
  damaged_ = read.damaged;
  bool withUserInfo = false;
  for (const std::string& record : read.records) {
    const std::vector<std::string_view> f = Fields(record);
    const std::optional<std::uint64_t> id = f.size() >= 2 ? ParseId(f[1]) : std::nullopt;
    if (id && f[0] == "+" && f.size() == 6) {
      PendingRequest request{*id, UrlWithoutUserInfo(f[2]), FrameKey(f[3], f[4]),
                             std::string(f[5])};
      withUserInfo = withUserInfo || request.url.size() != f[2].size();
      if (auto same = requests_.find(*id); same != requests_.end()) {  // a repeated id: last wins
        held_.erase(HeldKey(same->second.url, same->second.key));
      }
      held_.insert(HeldKey(request.url, request.key));
      requests_[*id] = std::move(request);
    } else if (id && f[0] == "-" && f.size() == 2) {
      if (auto found = requests_.find(*id); found != requests_.end()) {
        held_.erase(HeldKey(found->second.url, found->second.key));
        requests_.erase(found);
      }
      ++removals_;
    } else {
      ++damaged_;
      continue;
    }
    if (*id >= nextId_) nextId_ = *id + 1;
  }
  if (persist_ && (damaged_ > 0 || removals_ > 0 || withUserInfo)) Compact(loadError_);
}

bool PendingQueue::Holds(const std::string& url, const std::string& key) const {
  return held_.contains(HeldKey(url, key));
}

const PendingRequest* PendingQueue::Find(std::uint64_t id) const {
  const auto found = requests_.find(id);
  return found == requests_.end() ? nullptr : &found->second;
}

bool PendingQueue::Add(PendingRequest& request, std::string& error) {
  request.id = nextId_++;
  held_.insert(HeldKey(request.url, request.key));
  requests_[request.id] = request;
  return !persist_ || journal_.Append(AddRecord(request), error);
}

bool PendingQueue::Remove(std::uint64_t id, std::string& error) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return true;
  held_.erase(HeldKey(found->second.url, found->second.key));
  requests_.erase(found);
  if (!persist_) return true;
  ++removals_;
  // Rewriting on every removal would copy the whole queue per frame sent.
  if (removals_ >= 256 && removals_ > requests_.size()) return Compact(error);
  return journal_.Append("-\t" + std::to_string(id), error);
}

bool PendingQueue::Compact(std::string& error) {
  std::vector<std::string> records;
  records.reserve(requests_.size());
  for (const auto& [id, request] : requests_) records.push_back(AddRecord(request));
  if (!journal_.Rewrite(records, error)) return false;
  removals_ = 0;
  return true;
}

}  // namespace kelvor::sids
