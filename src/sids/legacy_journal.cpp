// Checksummed journal lines, and the records the sent memory and the queue kept in them.
#include "sids/legacy_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "output/file_replace.h"
#include "sids/folder_lock.h"
#include "sids/sids.h"

namespace kelvor::sids {

namespace {

// The sum is the last 8 characters of a line, after a tab, as the files were written.
constexpr std::size_t kChecksumLength = 8;

// FNV-1a, 32 bits, over unsigned bytes; it must match what wrote the lines, or every line reads as
// damaged.
std::uint32_t Fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Used by Rewrite, so rewritten lines pass the same check Read applies.
std::string Line(std::string_view payload) {
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
  std::string line(payload);
  line += '\t';
  line += sum;
  line += '\n';
  return line;
}

}  // namespace

JournalRead Journal::Read() const {
  JournalRead result;
  const auto fail = [&](int error) {
    result.error = path_.string() + " cannot be read: " + std::strerror(error);
    return result;
  };
  // Not blocking: a pipe put in the file's place must not hang the program.
  const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // An absent file gives an empty result and no error, so a data folder without old journals
  // brings in nothing.
  if (fd < 0) return errno == ENOENT ? result : fail(errno);
  struct stat info {};
  const bool statted = fstat(fd, &info) == 0;
  const int statError = errno;
  if (!statted || !S_ISREG(info.st_mode)) {
    close(fd);
    if (!statted) return fail(statError);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    result.error = path_.string() + " cannot be read: it is not a plain file";
    return result;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return fail(error);
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::size_t start = 0;
  // Lines are split on their line feeds; text after the last line feed was never finished and
  // counts as one damaged line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {  // the last write was cut off
      ++result.damaged;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.size() < kChecksumLength + 1 || line[line.size() - kChecksumLength - 1] != '\t') {
      ++result.damaged;
      continue;
    }
    const std::string_view payload = line.substr(0, line.size() - kChecksumLength - 1);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x", Fnv1a(payload));
    if (line.substr(line.size() - kChecksumLength) != sum) {
      ++result.damaged;
      continue;
    }
    result.records.emplace_back(payload);
  }
  return result;
}

// No folder is made here; if the path cannot be opened the open below fails and its errno becomes
// the error.
bool Journal::Rewrite(const std::vector<std::string>& payloads, std::string& error) {
  // The replacement takes the mode of the file it replaces: make that one private first.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  // fchmod comes before the replacement because the replacement takes this file's mode.
  if (fd < 0 || fchmod(fd, kPrivateFileMode) != 0) {
    error = path_.string() + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  std::string bytes;
  for (const std::string& payload : payloads) bytes += Line(payload);
  const output::ReplaceResult result = output::ReplaceFile(path_.string(), bytes);
  if (!result.written) error = path_.string() + ": " + result.error;
  return result.written;
}

namespace {

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, a record with no tab
// gives one.
std::vector<std::string_view> Fields(std::string_view record) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = record.find('\t', start);
    // On the last field tab is npos, so substr takes the rest of the record.
    fields.push_back(record.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The whole text must be digits: "12x", "" and "0" are refused, as a zero id marks no request.
std::optional<std::uint64_t> ParseId(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::optional<Digest> DigestFromHex(std::string_view hex) {
  // Exactly 32 lower-case hex digits, as DigestHex writes them; upper case is refused, so each
  // digest has one spelling.
  if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  Digest digest;
  // The first 16 digits are forwards and the last 16 backwards, the order DigestHex prints them
  // in.
  std::from_chars(hex.data(), hex.data() + 16, digest.forwards, 16);
  std::from_chars(hex.data() + 16, hex.data() + 32, digest.backwards, 16);
  return digest;
}

}  // namespace

SentJournal ReadSentJournal(const std::filesystem::path& file) {
  SentJournal journal;
  JournalRead read = Journal(file).Read();
  journal.error = std::move(read.error);
  journal.damaged = read.damaged;
  for (const std::string& record : read.records) {
    const std::vector<std::string_view> fields = Fields(record);
    // A sent line is url, tab, digest; a URL holding a tab gives three fields and the line counts
    // as damaged.
    const std::optional<Digest> digest =
        fields.size() == 2 ? DigestFromHex(fields[1]) : std::nullopt;
    if (!digest) {
      ++journal.damaged;
      continue;
    }
    // Kept without user information; withUserInfo notes that some line still held it, so the file
    // can be rewritten cleaned.
    std::string plain = UrlWithoutUserInfo(fields[0]);
    journal.withUserInfo = journal.withUserInfo || plain.size() != fields[0].size();
    journal.entries.emplace_back(std::move(plain), *digest);
  }
  return journal;
}

QueueJournal ReadQueueJournal(const std::filesystem::path& file) {
  QueueJournal journal;
  JournalRead read = Journal(file).Read();
  journal.error = std::move(read.error);
  journal.damaged = read.damaged;
  for (const std::string& record : read.records) {
    const std::vector<std::string_view> f = Fields(record);
    // Field 1 is the id in both record kinds, so it is parsed before the kind is checked; fewer
    // than two fields is damaged.
    const std::optional<std::uint64_t> id = f.size() >= 2 ? ParseId(f[1]) : std::nullopt;
    // An add has six fields: +, id, url, timestamp, hex, body; FrameKey joins timestamp and hex
    // back into the key, and a body holding a tab makes seven fields, so the line is damaged.
    if (id && f[0] == "+" && f.size() == 6) {
      PendingRequest request{*id, UrlWithoutUserInfo(f[2]), FrameKey(f[3], f[4]),
                             std::string(f[5])};
      journal.withUserInfo = journal.withUserInfo || request.url.size() != f[2].size();
      journal.requests[*id] = std::move(request);  // a repeated id: the last wins
    } else if (id && f[0] == "-" && f.size() == 2) {
      // A removal for an id not yet added erases nothing; an add of that id later in the file
      // still stands.
      journal.requests.erase(*id);
    } else {
      ++journal.damaged;
    }
  }
  return journal;
}

// The form the add branch above parses: the key's own tab splits back into timestamp and hex, so
// id 3 gives "+\t3\turl\tts\thex\tbody".
std::string QueueAddRecord(const PendingRequest& r) {
  return "+\t" + std::to_string(r.id) + '\t' + r.url + '\t' + r.key + '\t' + r.body;
}

}  // namespace kelvor::sids
