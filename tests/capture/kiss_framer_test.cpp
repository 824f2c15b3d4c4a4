// The KISS framers on their own, the file one and the live one: delimiting states and the
// escape pass, bytes in, frames out, whatever the sizes of the blocks the bytes arrive in.
#include "capture/kiss_framer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "capture/live_kiss_framer.h"
#include "data/capture_builder.h"
#include "data/case_name.h"

namespace kelvor::capture {
namespace {

using testdata::PrintTo;

using testdata::Bytes;

// Gives the frames the file KissFramer makes of input when it arrives in blocks of blockSize,
// copied in order. For 5 input bytes and blockSize 2 the framer is fed blocks of 2, 2 and 1 bytes.
std::vector<Bytes> FramesOf(const Bytes& input, std::size_t blockSize) {
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> frame) {
    frames.emplace_back(frame.begin(), frame.end());
  };
  KissFramer framer;
  Bytes scratch = input;  // the framer writes into the blocks it is fed
  for (std::size_t at = 0; at < scratch.size(); at += blockSize) {
    // The last block takes what is left: with 5 bytes and blockSize 2, at is 4 and size is min(2,
    // 1) = 1.
    const std::size_t size = std::min(blockSize, scratch.size() - at);
    framer.Feed(std::span(scratch.data() + at, size), collect);
  }
  // Without this call a frame cut off by the end of the input, as in the FrameCutByTheEnd case,
  // would never reach collect.
  framer.Finish(collect);
  return frames;
}

// One delimiting case: name labels the instantiation through CaseName, input is the wire bytes,
// and frames are the unescaped frames expected, in order.
struct DelimitCase {
  const char* name;
  Bytes input;
  std::vector<Bytes> frames;
};

class Delimiting : public testing::TestWithParam<DelimitCase> {};

TEST_P(Delimiting, GivesTheSameFramesForEveryBlockSize) {
  const DelimitCase& c = GetParam();
  // At least 1, so the empty input still runs once. The loop goes up to a single block holding the
  // whole input, so every cut of the input into equal blocks is tried.
  const std::size_t largest = std::max<std::size_t>(c.input.size(), 1);
  for (std::size_t blockSize = 1; blockSize <= largest; ++blockSize) {
    EXPECT_EQ(FramesOf(c.input, blockSize), c.frames) << "block size " << blockSize;
  }
}

// The file framer's rules as these cases pin them down: a closing FEND does not open the next
// frame, so each frame needs its own opening FEND. Bytes outside a frame are skipped up to and
// including the next FEND, so 0x11 0x22 0xC0 and then 0x33 0xC0 go, leaving only 0x44. A frame
// opened but never closed is still given at the end, so three FENDs give two empty frames. A FESC
// just before the closing FEND stays in the frame.
INSTANTIATE_TEST_SUITE_P(
    Framer, Delimiting,
    testing::Values(
        DelimitCase{"OneFrame", {0xC0, 0x00, 0x41, 0x42, 0xC0}, {{0x00, 0x41, 0x42}}},
        DelimitCase{"TwoFendsGiveAnEmptyFrame", {0xC0, 0xC0}, {{}}},
        DelimitCase{"ClosingFendDoesNotOpenTheNextFrame",
                    {0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0},
                    {{0x00, 0x41}}},
        DelimitCase{"EachFrameWithItsOwnFend",
                    {0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
                    {{0x00, 0x41}, {0x00, 0x42}}},
        DelimitCase{"SkippedRunTakesItsFendAlong",
                    {0x11, 0x22, 0xC0, 0x33, 0xC0, 0xC0, 0x44, 0xC0},
                    {{0x44}}},
        DelimitCase{"FrameCutByTheEnd", {0xC0, 0x00, 0x41, 0x42}, {{0x00, 0x41, 0x42}}},
        DelimitCase{"LoneFendIsAnEmptyFrameCutByTheEnd", {0xC0}, {{}}},
        DelimitCase{"ThreeFends", {0xC0, 0xC0, 0xC0}, {{}, {}}}, DelimitCase{"Empty", {}, {}},
        DelimitCase{"NoFend", {0x01, 0x02, 0xDB, 0xDC}, {}},
        DelimitCase{
            "EscapesUndoneAtTheFrameEnd", {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, {{0xC0, 0xDB}}},
        DelimitCase{
            "FendAfterFescStillEndsTheFrame", {0xC0, 0x41, 0xDB, 0xC0, 0xDC, 0xC0}, {{0x41, 0xDB}}},
        DelimitCase{"EscapeCutByTheEnd", {0xC0, 0x41, 0xDB}, {{0x41, 0xDB}}}),
    testdata::CaseName<DelimitCase>);

// One escape case: onFile is a frame's bytes between its FENDs, and inFrame is what UndoEscapes
// must leave of them.
struct EscapeCase {
  const char* name;
  Bytes onFile;
  Bytes inFrame;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, AreUndoneInOnePass) {
  Bytes frame = GetParam().onFile;
  // UndoEscapes rewrites the buffer in place and returns the new length, so the resize cuts off
  // the bytes past it.
  frame.resize(UndoEscapes(frame.data(), frame.size()));
  EXPECT_EQ(frame, GetParam().inFrame);
}

// The values are decimal: 192 is FEND, 219 FESC, 220 TFEND and 221 TFESC. A FESC pairs only with a
// TFEND or TFESC right after it, and a byte the pass has produced is never read again. So {219,
// 221, 220} gives 219 and then a plain 220, and in {219, 219, 220} the first FESC stays while the
// second pairs with 220 to give 192.
INSTANTIATE_TEST_SUITE_P(
    Framer, Escapes,
    testing::Values(EscapeCase{"FescTfend", {219, 220}, {192}},
                    EscapeCase{"FescTfesc", {219, 221}, {219}},
                    EscapeCase{"ProducedByteNeverPairsWithTheNext", {219, 221, 220}, {219, 220}},
                    EscapeCase{"FescBeforeOtherByteStays", {219, 65}, {219, 65}},
                    EscapeCase{"FescBeforeFescIsTakenUpAgain", {219, 219, 220}, {219, 192}},
                    EscapeCase{"FescLastStays", {65, 219}, {65, 219}},
                    EscapeCase{"TfendAloneIsData", {220}, {220}},
                    EscapeCase{"TfescAloneIsData", {221, 65}, {221, 65}},
                    EscapeCase{
                        "Mixed", {1, 219, 220, 2, 219, 221, 3, 219}, {1, 192, 2, 219, 3, 219}},
                    EscapeCase{"Nothing", {}, {}}),
    testdata::CaseName<EscapeCase>);

// All 256 byte values, FEND and FESC among them, are escaped onto the wire and read in blocks of
// 7, an odd size that cuts some escape pairs across block edges; the frame must still come back
// whole.
TEST(Framer, RoundTripsEveryByteValueThroughTheEscapes) {
  Bytes frame;
  for (int b = 0; b < 256; ++b) frame.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(FramesOf(testdata::KissFrame(frame), 7), std::vector<Bytes>{frame});
}

// After FEND 0x41 0x42 the framer holds an open frame that Finish would otherwise give, as
// FrameCutByTheEnd shows; after Reset, Finish gives nothing.
TEST(Framer, ResetDropsTheFrameBeingCollected) {
  KissFramer framer;
  Bytes block{0xC0, 0x41, 0x42};
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
  framer.Feed(block, collect);
  EXPECT_EQ(framer.CurrentState(), KissFramer::State::InFrame);
  framer.Reset();
  framer.Finish(collect);
  EXPECT_TRUE(frames.empty());
}

// 3 * kLiveFrameLimit FENDs escape to twice as many wire bytes. The file framer has no such limit
// and gives the frame back whole from blocks of 4093 bytes.
TEST(Framer, AFileFrameMayBeLongerThanALiveOne) {
  const Bytes frame(3 * kLiveFrameLimit, 0xC0);
  EXPECT_EQ(FramesOf(testdata::KissFrame(frame), 4093), std::vector<Bytes>{frame});
}

// The live framer.

struct LiveOutcome {
  std::vector<Bytes> frames;
  // How many frames the live framer dropped for going over its limit.
  std::uint64_t tooLong = 0;
  std::size_t largestCapacity = 0;  // the most its frame buffer ever held room for
};

// Feeds input to a LiveKissFramer with the given limit, in blocks of blockSize. No Finish is
// called, because a live frame counts only once its closing FEND arrives. The buffer's capacity is
// sampled after each block, so callers can check the most memory the framer ever held.
LiveOutcome LiveFramesOf(const Bytes& input, std::size_t blockSize,
                         std::size_t limit = kLiveFrameLimit) {
  LiveOutcome out;
  LiveKissFramer framer(limit);
  Bytes scratch = input;
  for (std::size_t at = 0; at < scratch.size(); at += blockSize) {
    const std::size_t size = std::min(blockSize, scratch.size() - at);
    framer.Feed(std::span(scratch.data() + at, size), [&](std::span<const std::uint8_t> frame) {
      out.frames.emplace_back(frame.begin(), frame.end());
    });
    out.largestCapacity = std::max(out.largestCapacity, framer.CollectedCapacity());
  }
  out.tooLong = framer.TooLong();
  return out;
}

// Every size for short inputs; for long ones, sizes that cut a frame near its ends, near the
// limit and into many pieces.
std::vector<std::size_t> BlockSizesFor(std::size_t inputSize) {
  std::vector<std::size_t> sizes;
  // Short inputs are cut every possible way; for example, a 64-byte input is tried with 64 block
  // sizes.
  if (inputSize <= 64) {
    for (std::size_t size = 1; size <= std::max<std::size_t>(inputSize, 1); ++size) {
      sizes.push_back(size);
    }
    return sizes;
  }
  return {1, 2, 3, 7, 4093, kLiveFrameLimit, kLiveFrameLimit + 1, kLiveFrameLimit + 2, inputSize};
}

// Run gives n copies of b and Wire lays pieces end to end, so each case reads as the wire it
// stands for; kFendOnly is a lone FEND piece.
Bytes Run(std::size_t n, std::uint8_t b) { return Bytes(n, b); }
Bytes Wire(std::initializer_list<Bytes> parts) { return testdata::Concat(parts); }
const Bytes kFendOnly{0xC0};

// tooLong defaults to 0, so cases with no dropped frame can leave it out.
struct LiveCase {
  std::string name;
  Bytes input;
  std::vector<Bytes> frames;
  std::uint64_t tooLong = 0;
};

class LiveDelimiting : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveDelimiting, GivesTheSameFramesForEveryBlockSizeWithinBoundedMemory) {
  const LiveCase& c = GetParam();
  for (const std::size_t blockSize : BlockSizesFor(c.input.size())) {
    const LiveOutcome got = LiveFramesOf(c.input, blockSize);
    EXPECT_EQ(got.frames, c.frames) << "block size " << blockSize;
    EXPECT_EQ(got.tooLong, c.tooLong) << "block size " << blockSize;
    // Whatever the block size, the frame buffer's room may never pass the limit by more than one
    // byte, however long the frames on the wire are.
    EXPECT_LE(got.largestCapacity, kLiveFrameLimit + 1) << "block size " << blockSize;
  }
}

// Bytes that need no escapes, so one more byte of data puts a frame over the limit.
const Bytes kA = Run(kLiveFrameLimit, 0x41);  // a frame just at the limit

// The live rules differ from the file ones. One FEND both closes a frame and opens the next; bytes
// before the first FEND, and empty frames, are dropped; a frame not yet closed is never given. The
// limit counts unescaped bytes, so kLiveFrameLimit FENDs, twice that on the wire, still fit. An
// over-long frame is counted once and skipped to the next real FEND, and escaped FENDs inside it
// do not end it. In TooLongFramesBackToBack the second frame goes over by the 0xC0 that its FESC
// TFEND makes.
INSTANTIATE_TEST_SUITE_P(
    LiveFramer, LiveDelimiting,
    testing::Values(
        LiveCase{"OneFendClosesAFrameAndOpensTheNext",
                 {0xC0, 0x01, 0xC0, 0x02, 0xC0, 0x03, 0xC0},
                 {{0x01}, {0x02}, {0x03}}},
        LiveCase{
            "EachFrameWithItsOwnFends", {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}, {{0x01}, {0x02}}},
        LiveCase{"BannerBeforeTheFirstFendIsIgnored",
                 Wire({testdata::BytesOf("cmd:KISS ON\r\n"), {0xC0, 0x00, 0x41, 0xC0}}),
                 {{0x00, 0x41}}},
        LiveCase{"EmptyFramesAreIgnored",
                 {0xC0, 0xC0, 0xC0, 0x01, 0xC0, 0xC0, 0xC0, 0x02, 0xC0},
                 {{0x01}, {0x02}}},
        LiveCase{"AFrameNotYetClosedIsNotGiven", {0xC0, 0x01, 0xC0, 0x02, 0x03}, {{0x01}}},
        LiveCase{"NoFend", {0x01, 0x02, 0xDB, 0xDC}, {}},
        LiveCase{"EscapesAreUndone", {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, {{0xC0, 0xDB}}},
        LiveCase{
            "FescLastInAFrameStays", {0xC0, 0x41, 0xDB, 0xC0, 0xDC, 0xC0}, {{0x41, 0xDB}, {0xDC}}},
        LiveCase{"FescBeforeAnotherByteStays",
                 {0xC0, 0xDB, 0x41, 0xDB, 0xDB, 0xDC, 0xDD, 0xC0},
                 {{0xDB, 0x41, 0xDB, 0xC0, 0xDD}}},
        LiveCase{"AtTheLimitIsTaken", Wire({kFendOnly, kA, kFendOnly}), {kA}},
        LiveCase{"OneOverTheLimitIsDroppedAndTheNextFrameKept",
                 Wire({kFendOnly, kA, {0x41, 0xC0, 0x01, 0xC0}}),
                 {{0x01}},
                 1},
        LiveCase{"AtTheLimitWithEveryByteEscapedIsTaken",
                 testdata::KissFrame(Run(kLiveFrameLimit, 0xC0)),
                 {Run(kLiveFrameLimit, 0xC0)}},
        LiveCase{"OneOverTheLimitWithEveryByteEscapedIsDropped",
                 Wire({kFendOnly, testdata::Escape(Run(kLiveFrameLimit, 0xDB)), {0x41, 0xC0}}),
                 {},
                 1},
        LiveCase{"ALoneFescLastFillsTheLimit",
                 Wire({kFendOnly, Run(kLiveFrameLimit - 1, 0x41), {0xDB, 0xC0}}),
                 {Wire({Run(kLiveFrameLimit - 1, 0x41), {0xDB}})}},
        LiveCase{"ALoneFescLastGoesOverTheLimit", Wire({kFendOnly, kA, {0xDB, 0xC0}}), {}, 1},
        LiveCase{"ATooLongFrameNeverClosedIsCountedOnce",
                 Wire({kFendOnly, Run(3 * kLiveFrameLimit, 0x41)}),
                 {},
                 1},
        LiveCase{"TheExcessOfATooLongFrameIsSkippedToItsEnd",
                 Wire({kFendOnly,
                       Run(2 * kLiveFrameLimit, 0x41),
                       testdata::Escape(Run(kLiveFrameLimit, 0xC0)),
                       {0xC0, 0x02, 0xC0}}),
                 {{0x02}},
                 1},
        LiveCase{"TooLongFramesBackToBack",
                 Wire({kFendOnly, kA, {0x41, 0xC0}, kA, {0xDB, 0xDC, 0xC0, 0x03, 0xC0}}),
                 {{0x03}},
                 2}),
    testdata::CaseName<LiveCase>);

// The live rule written plainly: the wire bytes between one FEND and the next are a frame;
// before the first FEND and after the last, nothing is. A frame still open at the end is
// already too long if what has come of it is.
LiveOutcome LiveModel(const Bytes& input, std::size_t limit) {
  // The first FEND is found first, so nothing before it is ever looked at. Each span from one FEND
  // to the next is unescaped on its own, and the last span runs to the end of the input.
  LiveOutcome out;
  auto fend = std::find(input.begin(), input.end(), kFend);
  while (fend != input.end()) {
    const auto next = std::find(fend + 1, input.end(), kFend);
    Bytes frame(fend + 1, next);
    frame.resize(UndoEscapes(frame.data(), frame.size()));
    // A span over the limit counts as too long even when no FEND closes it; a span within the
    // limit is given only when it is closed and not empty. With limit 4, {0x41, 0xC0, 0x01, 0xC0,
    // 0x02} gives only {0x01}: 0x41 comes before the first FEND, and 0x02 is never closed.
    if (frame.size() > limit) {
      ++out.tooLong;
    } else if (next != input.end() && !frame.empty()) {
      out.frames.push_back(frame);
    }
    // The FEND that closes one span is the one that opens the next.
    fend = next;
  }
  return out;
}

TEST(LiveFramer, AgreesWithThePlainRuleOnRandomStreamsInEveryBlockSize) {
  // A small limit puts escapes, block edges and the limit side by side in short streams.
  constexpr std::size_t kLimit = 4;
  // Only FEND, FESC, TFEND, TFESC and 'A', so escape pairs, lone escapes and FENDs come up often
  // in streams of at most 40 bytes.
  const std::uint8_t alphabet[] = {0xC0, 0xDB, 0xDC, 0xDD, 0x41};
  // A fixed seed gives the same 2000 streams on every run, so a failure can be repeated.
  std::mt19937 random(20190608);
  for (int round = 0; round < 2000; ++round) {
    Bytes input(std::uniform_int_distribution<std::size_t>(0, 40)(random));
    for (std::uint8_t& b : input) b = alphabet[std::uniform_int_distribution<int>(0, 4)(random)];
    const LiveOutcome expected = LiveModel(input, kLimit);
    // Every block size from 1 up to the whole stream; an empty stream still runs once and feeds
    // nothing.
    for (std::size_t blockSize = 1; blockSize <= std::max<std::size_t>(input.size(), 1);
         ++blockSize) {
      const LiveOutcome got = LiveFramesOf(input, blockSize, kLimit);
      // ASSERT stops at the first mismatch and prints the stream and block size that gave it.
      ASSERT_EQ(got.frames, expected.frames)
          << testing::PrintToString(input) << " in " << blockSize;
      ASSERT_EQ(got.tooLong, expected.tooLong)
          << testing::PrintToString(input) << " in " << blockSize;
      ASSERT_LE(got.largestCapacity, kLimit + 1);
    }
  }
}

TEST(LiveFramer, HundredsOfMegabytesWithoutAClosingFendKeepTheBufferWithinTheLimit) {
  // A TNC gone wrong: one FEND, then bytes (escapes among them) and no end.
  constexpr std::size_t kBlock = 1 << 16;
  // 256 MiB in 64 KiB blocks is 4096 feeds after the opening FEND; the frame passes the limit
  // early and is discarded for the rest.
  constexpr std::size_t kTotal = std::size_t{256} << 20;
  Bytes pattern(kBlock, 0x41);
  // An escaped FEND every 1000 bytes from offset 100; none of them is a real FEND, so the frame
  // never closes.
  for (std::size_t at = 100; at + 1 < kBlock; at += 1000) {
    pattern[at] = 0xDB;
    pattern[at + 1] = 0xDC;
  }
  // That FESC meets the 'A' that starts the next block, so an escape is left open across every
  // block edge.
  pattern.back() = 0xDB;  // a FESC at the end of every block
  LiveKissFramer framer;
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
  Bytes block{0xC0};
  framer.Feed(block, collect);
  std::size_t largest = 0;
  for (std::size_t fed = 0; fed < kTotal; fed += kBlock) {
    // Refilled before every feed, so each block is the pattern even if the framer wrote into the
    // one before.
    block = pattern;
    framer.Feed(block, collect);
    largest = std::max(largest, framer.CollectedCapacity());
  }
  EXPECT_LE(largest, kLiveFrameLimit + 1);
  // One frame went over the limit, so there is one count, however many bytes followed.
  EXPECT_EQ(framer.TooLong(), 1u);
  EXPECT_EQ(framer.CurrentState(), LiveKissFramer::State::Discarding);
  // The 0x41 still belongs to the discarded frame; its FEND ends that frame and also opens {0x00,
  // 0x42}.
  block = {0x41, 0xC0, 0x00, 0x42, 0xC0};
  framer.Feed(block, collect);
  EXPECT_EQ(frames, (std::vector<Bytes>{{0x00, 0x42}}));
}

// One reset case: the bytes fed before Reset, the bytes fed after it, and every frame expected
// across both.
struct ResetCase {
  std::string name;
  Bytes before;  // what the previous connection left
  Bytes after;   // what the new one sends
  std::vector<Bytes> frames;
};

class LiveReset : public testing::TestWithParam<ResetCase> {};

TEST_P(LiveReset, StartsAfreshBeforeTheFirstFend) {
  LiveKissFramer framer;
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); };
  Bytes before = GetParam().before, after = GetParam().after;
  framer.Feed(before, collect);
  // Reset puts the framer back before the first FEND, so the new connection's bytes up to its
  // first FEND are dropped. For example, after {0xC0, 0x41}, the 0x42 is dropped and only {0x43}
  // follows.
  framer.Reset();
  EXPECT_EQ(framer.CurrentState(), LiveKissFramer::State::BeforeFirstFend);
  framer.Feed(after, collect);
  // frames collects across both feeds, so a frame closed before Reset, like {0x01} in the banner
  // case, is expected too.
  EXPECT_EQ(frames, GetParam().frames);
}

// In DiscardingEndsWithTheConnection, after Reset the 0x45 is dropped as coming before the first
// FEND, and {0x46} follows.
INSTANTIATE_TEST_SUITE_P(LiveFramer, LiveReset,
                         testing::Values(ResetCase{"AnOpenFrameIsNotJoinedToTheNextConnection",
                                                   {0xC0, 0x41},
                                                   {0x42, 0xC0, 0x43, 0xC0},
                                                   {{0x43}}},
                                         ResetCase{"AnOpenEscapeIsNotPairedAcrossConnections",
                                                   {0xC0, 0x41, 0xDB},
                                                   {0xDC, 0xC0, 0x44, 0xC0},
                                                   {{0x44}}},
                                         ResetCase{"ABannerAfterReconnectingIsIgnored",
                                                   {0xC0, 0x01, 0xC0},
                                                   Wire({testdata::BytesOf("cmd:KISS ON"),
                                                         {0xC0, 0x02, 0xC0}}),
                                                   {{0x01}, {0x02}}},
                                         ResetCase{"DiscardingEndsWithTheConnection",
                                                   Wire({kFendOnly, kA, {0x41}}),
                                                   {0x45, 0xC0, 0x46, 0xC0},
                                                   {{0x46}}}),
                         testdata::CaseName<ResetCase>);

}  // namespace
}  // namespace kelvor::capture
