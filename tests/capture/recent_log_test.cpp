// The bounded FrameLog and RxTimeList: entry texts, the newest entries kept, the byte budget.
#include "capture/recent_log.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace kelvor::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexByte, IsTwoUpperCaseDigits) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "00"}, {10, "0A"}, {65, "41"}, {192, "C0"}, {255, "FF"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(HexByte(value), text);
}

TEST(FrameLogText, IsLengthBarAndHex) {
  EXPECT_EQ(FrameLogText(Bytes{0, 65, 66}), "3 | 004142");
  EXPECT_EQ(FrameLogText(Bytes{}), "0 | ");
  EXPECT_EQ(FrameLogText(Bytes{0xDB, 0xC0, 0x0F}), "3 | DBC00F");
}

Bytes Numbered(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

TEST(FrameLog, KeepsOnlyTheNewestHundredThousandEntries) {
  FrameLog log;
  constexpr std::uint32_t kAppended = kRecentLogEntries + 1;
  for (std::uint32_t n = 1; n <= kAppended; ++n) log.Append(Numbered(n));
  EXPECT_EQ(kRecentLogEntries, 100000u);
  EXPECT_EQ(log.Count(), kRecentLogEntries);
  EXPECT_EQ(log.TotalAppended(), kAppended);
  EXPECT_EQ(log.EntryText(0), FrameLogText(Numbered(2)));
  EXPECT_EQ(log.EntryText(kRecentLogEntries - 1), FrameLogText(Numbered(kAppended)));
}

TEST(RxTimeLog, KeepsTheTextsBytesUnchanged) {
  RxTimeLog log;
  const std::string withNul("2024\0\xFF", 6);
  log.Append(withNul);
  log.Append("");
  ASSERT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.Entry(0), withNul);
  EXPECT_EQ(log.Entry(1), "");
}

TEST(RecentBytes, EntryOutsideTheKeptOnesIsRefused) {
  RecentBytes log(4, 100);
  EXPECT_THROW(log.Entry(0), std::out_of_range);
  log.Append(Bytes{1});
  EXPECT_THROW(log.Entry(1), std::out_of_range);
}

// The rule the ring keeps, as a plain list: at most maxEntries entries and maxBytes bytes,
// dropping the oldest first, the newest always kept.
struct PlainList {
  void Add(const std::string& entry) {
    if (entries.size() == kMaxEntries) Drop();
    while (!entries.empty() && bytes + entry.size() > kMaxBytes) Drop();
    entries.push_back(entry);
    bytes += entry.size();
  }
  void Drop() {
    bytes -= entries.front().size();
    entries.pop_front();
  }
  static constexpr std::size_t kMaxEntries = 7;
  static constexpr std::size_t kMaxBytes = 50;
  std::deque<std::string> entries;
  std::size_t bytes = 0;
};

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Random entries, a few oversized, through the ring and the plain list. With held entries,
// every other entry is held in place until a KeepHeld, after which the place it was held at
// is written over: entries read as appended before and after, and held ones count against
// the budget like any other.
void CheckAgainstAPlainList(bool withHeld) {
  RecentBytes log(PlainList::kMaxEntries, PlainList::kMaxBytes);
  PlainList model;
  std::deque<std::string> holder;  // stands in for the store: entries never move in it
  std::mt19937 random(withHeld ? 777 : 12345);
  std::uint64_t appended = 0;
  for (int step = 0; step < 5000; ++step) {
    const std::size_t roll = random() % 100;
    if (withHeld && roll < 4) {
      log.KeepHeld();
      for (std::string& held : holder) held.assign(held.size(), '\xEE');
      holder.clear();
      continue;
    }
    const std::size_t length = roll < 7 ? 60 + roll : roll % 21;
    std::string entry(length, '\0');
    for (char& c : entry) c = static_cast<char>(random());
    model.Add(entry);
    ++appended;
    if (withHeld && roll % 2 == 0) {
      holder.push_back(entry);
      log.AppendHeld(BytesOf(holder.back()));
    } else {
      log.Append(BytesOf(entry));
    }
    ASSERT_EQ(log.Count(), model.entries.size()) << "step " << step;
    for (std::size_t i = 0; i < model.entries.size(); ++i) {
      ASSERT_EQ(log.Entry(i), model.entries[i]) << "step " << step << " entry " << i;
    }
  }
  EXPECT_EQ(log.TotalAppended(), appended);
}

TEST(RecentBytes, MatchesAPlainListThroughWrapsGrowthAndOversizedEntries) {
  CheckAgainstAPlainList(false);
}

TEST(RecentBytes, HeldEntriesReadAsAppendedBeforeAndAfterKeepHeld) { CheckAgainstAPlainList(true); }

// Whether the oversized entry goes for the budget (ten entries allowed) or for the count
// (one entry allowed), the ring it needed is given back with it.
TEST(RecentBytes, GivesAnOversizedRingBack) {
  for (std::size_t maxEntries : {10u, 1u}) {
    RecentBytes log(maxEntries, 1000);
    log.Append(Bytes(std::size_t{1} << 17, 7));  // a power of two, as working rings are
    EXPECT_GE(log.MemoryBytes(), std::size_t{1} << 17);
    log.Append(Bytes{1, 2, 3});
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_LT(log.MemoryBytes(), std::size_t{1} << 17) << maxEntries << " entries";
  }
}

}  // namespace
}  // namespace kelvor::capture
