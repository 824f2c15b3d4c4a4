// Reception-time texts behind 32-bit references: a canonical "YYYY-MM-DD HH:MM:SS" is held
// in the reference itself, any other text once in an interned arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::beacon {

class RxTimeTexts {
 public:
  // No text at all: the reference of a position never written.
  static constexpr std::uint32_t kNoText = 0xFFFFFFFFu;

  // The reference for text, interning it when it is not canonical. The text just asked
  // for is remembered, so a run of beacons under one time costs one comparison each.
  // Throws std::bad_alloc (nothing changed) or std::length_error when 2^31 texts are held.
  std::uint32_t Reference(std::string_view text);

  // Appends the text behind reference to out; kNoText appends nothing.
  void AppendText(std::uint32_t reference, std::string& out) const;
  std::string Text(std::uint32_t reference) const;

  // Distinct non-canonical texts held.
  std::size_t InternedCount() const { return ends_.size(); }
  std::size_t MemoryBytes() const;

  // The seconds a canonical time stands for (from 2000-01-01 00:00:00), or -1 when text
  // is not one: exactly 19 bytes, a real calendar date from 2000 to 2067, and formatting
  // the seconds back gives the same bytes.
  static std::int64_t CanonicalSeconds(std::string_view text);
  // "YYYY-MM-DD HH:MM:SS" for seconds from 2000-01-01 00:00:00.
  static void FormatCanonical(std::int64_t seconds, char (&out)[19]);

 private:
  // CanonicalSeconds, reusing the day of the last canonical text when the date is the
  // same: a capture's times change with every beacon, their dates seldom.
  std::int64_t SecondsOf(std::string_view text);
  std::uint32_t Intern(std::string_view text);
  std::string_view Interned(std::uint32_t id) const;
  void Grow();

  std::vector<char> arena_;           // every interned text, back to back
  std::vector<std::uint64_t> ends_;   // text id ends at ends_[id] in arena_
  std::vector<std::uint32_t> slots_;  // open addressing: id + 1, 0 for a free slot
  std::string lastText_;
  std::uint32_t lastReference_ = kNoText;
  std::uint32_t nextHint_ = 0;    // the id after the text interned or found last
  char dayText_[11] = {};         // "YYYY-MM-DD " of the last canonical text
  std::int64_t daySeconds_ = -1;  // the seconds its day begins at; -1 before the first
};

}  // namespace kelvor::beacon
