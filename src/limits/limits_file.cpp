// Reading, checking and editing limits.ini. The file is the user's: an edit changes only the
// keys of the channel edited, so comments, other channels and even bad lines stay.
#include "limits/limits_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/decimal_number.h"
#include "platform/file_paths.h"

namespace kelvor::limits {
namespace {

constexpr std::array<const char*, 4> kKeys = {"red_low", "yellow_low", "yellow_high", "red_high"};

// The four keys' fields, in the order of kKeys.
constexpr std::array<std::optional<double> ChannelLimits::*, 4> kFields = {
    &ChannelLimits::redLow, &ChannelLimits::yellowLow, &ChannelLimits::yellowHigh,
    &ChannelLimits::redHigh};

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// A bad line as a problem shows it: at most kEchoedCharacters of it, control characters as
// "?", so that a file of random bytes neither floods nor drives the terminal.
constexpr std::size_t kEchoedCharacters = 80;
std::string Echoed(std::string_view line) {
  std::string echo;
  std::size_t characters = 0;
  int sequence = 0;  // bytes of the UTF-8 character being copied; 0 outside one
  std::size_t at = 0;
  for (; at < line.size(); ++at) {
    const auto b = static_cast<unsigned char>(line[at]);
    // A continuation byte belongs to the character before it, up to four bytes in all;
    // any other byte (a stray continuation too) starts a character of its own.
    if ((b & 0xC0) == 0x80 && sequence > 0 && sequence < 4) {
      ++sequence;
    } else {
      if (characters == kEchoedCharacters) break;
      ++characters;
      sequence = b >= 0xC0 ? 1 : 0;
    }
    echo += b < 0x20 || b == 0x7F ? '?' : line[at];
  }
  if (at < line.size()) echo += "...";
  return echo;
}

// One line of the file: its text without the line end, and where it lies, line end included.
struct Line {
  std::string_view text;
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  // A byte-order mark from a Windows editor is not part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;
  while (at < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      lines.push_back({text.substr(at), at, text.size()});
      break;
    }
    std::size_t next = stop + 1;
    if (text[stop] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({text.substr(at, stop - at), at, next});
    at = next;
  }
  return lines;
}

// The channel a section names, or why it names none.
std::variant<int, std::string> SectionChannel(std::string_view name, Captions captions) {
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
    int channel = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), channel);
    if (error == std::errc() && channel >= 0 && channel < static_cast<int>(captions.size())) {
      return channel;
    }
    return "there is no channel " + Echoed(name) + " (channels are 0 to " +
           std::to_string(captions.size() - 1) + ")";
  }
  std::vector<int> named;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (SameIgnoringCase(name, captions[i])) named.push_back(static_cast<int>(i));
  }
  if (named.size() == 1) return named.front();
  if (named.empty()) return "no channel is named '" + Echoed(name) + "'";
  // The table repeats a few captions; the file must say which channel it means.
  std::string numbers;
  for (std::size_t i = 0; i < named.size(); ++i) {
    numbers += (i == 0                  ? ""
                : i + 1 == named.size() ? " or "
                                        : ", ") +
               ("[" + std::to_string(named[i]) + "]");
  }
  return "'" + std::string(name) + "' is the caption of more than one channel: use " + numbers;
}

bool IsComment(std::string_view trimmed) {
  return trimmed.starts_with(';') || trimmed.starts_with('#');
}

// The section a line opens: its name, or nothing when the line is no section header. A
// comment may follow the "]" ("[13]  ; the second ADCS Curr"); inside the brackets "#" is
// part of the caption ("[Boost Conv #0]").
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trimmed(line);
  const std::size_t close = line.find(']');
  if (!line.starts_with('[') || close == std::string_view::npos) return std::nullopt;
  const std::string_view after = Trimmed(line.substr(close + 1));
  if (!after.empty() && !IsComment(after)) return std::nullopt;
  return Trimmed(line.substr(1, close - 1));
}

std::optional<std::size_t> KeyIndex(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (SameIgnoringCase(key, kKeys[i])) return i;
  }
  return std::nullopt;
}

// The key of a "key = value" line, trimmed; empty for any other line.
std::string_view KeyOf(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(0, equals));
}

}  // namespace

std::string DefaultLimitsPath() {
  const std::string folder = platform::UserConfigFolder();
  return folder.empty() ? std::string() : folder + "/limits.ini";
}

std::string LimitNumberText(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), error == std::errc() ? end : buffer.data());
}

std::optional<double> ParseLimitNumber(std::string_view text) {
  text = Trimmed(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::string number(text);
  // Written with the user's own separator: "6,8" is 6.8 (the file has no thousands).
  if (number.find('.') == std::string::npos) std::replace(number.begin(), number.end(), ',', '.');
  return platform::FiniteDecimal(number);
}

ParsedLimits ParseLimits(std::string_view text, Captions captions) {
  ParsedLimits result;
  // UTF-16 (what some Windows editors save) and binary files hold NULs, which no text of
  // ours does: one clear problem rather than one per line of garbage.
  if (text.find('\0') != std::string_view::npos) {
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    result.problems.push_back(
        {1, utf16 ? "the file is UTF-16: save it as UTF-8 or plain ASCII; no limits are read"
                  : "the file holds NUL bytes, so it is no text file; no limits are read"});
    return result;
  }
  std::vector<ChannelLimits> limits(captions.size());
  std::vector<int> firstLine(captions.size(), 0);
  int channel = -1;
  bool sectionRefused = false;  // its keys are ignored without a word more
  int number = 0;
  const auto problem = [&](std::string what) {
    result.problems.push_back({number, std::move(what)});
  };
  for (const Line& line : SplitLines(text)) {
    ++number;
    const std::string_view trimmed = Trimmed(line.text);
    if (trimmed.empty() || IsComment(trimmed)) continue;
    if (trimmed.starts_with('[')) {
      const std::optional<std::string_view> name = SectionName(trimmed);
      channel = -1;
      sectionRefused = true;
      if (!name) {
        problem("a section name ends with ']': " + Echoed(trimmed));
        continue;
      }
      const std::variant<int, std::string> named = SectionChannel(*name, captions);
      if (const std::string* why = std::get_if<std::string>(&named)) {
        problem(*why + "; the section is ignored");
        continue;
      }
      channel = std::get<int>(named);
      sectionRefused = false;
      if (firstLine[static_cast<std::size_t>(channel)] == 0) {
        firstLine[static_cast<std::size_t>(channel)] = number;
      }
      continue;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
      problem("not a [channel] section, a key = value line or a comment: " + Echoed(trimmed));
      continue;
    }
    const std::string_view key = Trimmed(trimmed.substr(0, equals));
    std::string_view value = trimmed.substr(equals + 1);
    value = Trimmed(value.substr(0, value.find_first_of(";#")));
    if (channel < 0) {
      if (!sectionRefused) problem(Echoed(key) + " comes before any [channel] section");
      continue;
    }
    const std::optional<std::size_t> index = KeyIndex(key);
    if (!index) {
      problem("unknown key '" + Echoed(key) +
              "' (the keys are red_low, yellow_low, yellow_high and red_high)");
      continue;
    }
    std::optional<double>& field = limits[static_cast<std::size_t>(channel)].*kFields[*index];
    if (value.empty()) {
      field.reset();  // "red_low =" sets no limit on that side
      continue;
    }
    const std::optional<double> limit = ParseLimitNumber(value);
    if (!limit) {
      problem(std::string(kKeys[*index]) + ": '" + Echoed(value) + "' is not a number");
      continue;
    }
    field = limit;
  }
  for (std::size_t i = 0; i < captions.size(); ++i) {
    const std::string why = OrderProblem(limits[i]);
    if (why.empty()) {
      result.limits.Set(static_cast<int>(i), limits[i]);
    } else {
      result.problems.push_back(
          {firstLine[i], std::string(captions[i]) + ": " + why + "; its limits are ignored"});
    }
  }
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const LimitProblem& a, const LimitProblem& b) { return a.line < b.line; });
  return result;
}

LimitsFile ReadLimitsFile(const std::string& path, Captions captions) {
  LimitsFile file;
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (!exists && !error) return file;
  file.found = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    file.error = path + " could not be read: " + std::generic_category().message(errno);
    return file;
  }
  std::string text;
  text.resize(kMaxLimitsFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    file.error = path + " could not be read";
    return file;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxLimitsFileBytes) {
    file.error = path + " is larger than " + std::to_string(kMaxLimitsFileBytes / 1024) +
                 " KiB: not a limits file";
    return file;
  }
  file.parsed = ParseLimits(text, captions);
  file.text = std::move(text);
  return file;
}

std::string ProblemText(const std::string& path, const LimitProblem& problem) {
  return path + " line " + std::to_string(problem.line) + ": " + problem.text;
}

std::string WithChannelLimits(std::string_view text, int channel, const ChannelLimits& limits,
                              Captions captions) {
  const std::vector<Line> lines = SplitLines(text);
  const std::string newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string keys;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const std::optional<double>& value = limits.*kFields[i];
    if (value) keys += std::string(kKeys[i]) + " = " + LimitNumberText(*value) + newline;
  }

  std::string out(text.substr(0, lines.empty() ? text.size() : lines.front().begin));
  bool inChannel = false;
  bool written = false;
  for (const Line& line : lines) {
    const std::string_view whole = text.substr(line.begin, line.end - line.begin);
    if (const std::optional<std::string_view> name = SectionName(line.text)) {
      const std::variant<int, std::string> named = SectionChannel(*name, captions);
      inChannel = std::holds_alternative<int>(named) && std::get<int>(named) == channel;
      out += whole;
      if (inChannel && !written) {
        // A last line without its line end gets one before the keys follow it.
        if (line.end == line.begin + line.text.size()) out += newline;
        out += keys;
        written = true;
      }
      continue;
    }
    if (inChannel && KeyIndex(KeyOf(line.text))) continue;  // the old values go
    out += whole;
  }
  if (!written && !keys.empty()) {
    if (!out.empty() && !out.ends_with('\n') && !out.ends_with('\r')) out += newline;
    if (!out.empty()) out += newline;
    // By caption where that names the channel alone; the table repeats a few.
    const std::string_view caption = captions[static_cast<std::size_t>(channel)];
    const std::variant<int, std::string> byCaption = SectionChannel(caption, captions);
    const bool unique =
        std::holds_alternative<int>(byCaption) && std::get<int>(byCaption) == channel;
    out += "[" + (unique ? std::string(caption) : std::to_string(channel)) + "]" + newline + keys;
  }
  return out;
}

}  // namespace kelvor::limits
