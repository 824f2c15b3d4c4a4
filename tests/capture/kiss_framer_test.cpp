// The KISS framer on its own: delimiting states and the escape pass, bytes in, frames out,
// whatever the sizes of the blocks the bytes arrive in.
#include "capture/kiss_framer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/capture_builder.h"
#include "data/case_name.h"

namespace kelvor {
namespace {

using testdata::PrintTo;

using testdata::Bytes;

std::vector<Bytes> FramesOf(const Bytes& input, std::size_t blockSize) {
  std::vector<Bytes> frames;
  auto collect = [&](std::span<const std::uint8_t> frame) {
    frames.emplace_back(frame.begin(), frame.end());
  };
  KissFramer framer;
  Bytes scratch = input;  // the framer writes into the blocks it is fed
  for (std::size_t at = 0; at < scratch.size(); at += blockSize) {
    const std::size_t size = std::min(blockSize, scratch.size() - at);
    framer.Feed(std::span(scratch.data() + at, size), collect);
  }
  framer.Finish(collect);
  return frames;
}

struct DelimitCase {
  const char* name;
  Bytes input;
  std::vector<Bytes> frames;
};

class Delimiting : public testing::TestWithParam<DelimitCase> {};

TEST_P(Delimiting, GivesTheSameFramesForEveryBlockSize) {
  const DelimitCase& c = GetParam();
  const std::size_t largest = std::max<std::size_t>(c.input.size(), 1);
  for (std::size_t blockSize = 1; blockSize <= largest; ++blockSize) {
    EXPECT_EQ(FramesOf(c.input, blockSize), c.frames) << "block size " << blockSize;
  }
}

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

struct EscapeCase {
  const char* name;
  Bytes onFile;
  Bytes inFrame;
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, AreUndoneInOnePass) {
  Bytes frame = GetParam().onFile;
  frame.resize(UndoEscapes(frame.data(), frame.size()));
  EXPECT_EQ(frame, GetParam().inFrame);
}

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

TEST(Framer, RoundTripsEveryByteValueThroughTheEscapes) {
  Bytes frame;
  for (int b = 0; b < 256; ++b) frame.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(FramesOf(testdata::KissFrame(frame), 7), std::vector<Bytes>{frame});
}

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

}  // namespace
}  // namespace kelvor
