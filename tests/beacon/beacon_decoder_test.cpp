// The beacon decoder: every field at its place and scale, the field readers' byte cases,
// and BytesToNumber's ranges and failures.
#include "beacon/beacon_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "beacon/beacon_store.h"
#include "beacon/bytes_to_number.h"
#include "data/capture_builder.h"
#include "data/case_name.h"

namespace kelvor::beacon {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;

// Through the store, as every reader of beacons gets them.
BeaconRecord Decode(const BeaconFrameBuilder& frame, BeaconStore& store,
                    const std::string& rxTime = "") {
  // Store positions are counted from 1, so At(BeaconCount()) is the record just appended: the
  // first append makes the count 1 and is read back as At(1).
  store.Append(BeaconFrame(frame.Frame().data(), kBeaconFrameLength), rxTime);
  return *store.At(store.BeaconCount());
}

// An all-zero frame must give 0 in every channel and a six-character text made of NUL bytes, and
// the rx time must pass through unchanged.
TEST(DecodeBeacon, ZeroFrameGivesZerosAndSixNuls) {
  BeaconStore store;
  const BeaconRecord record = Decode(BeaconFrameBuilder(), store, "rx");
  for (double value : record.Values) EXPECT_EQ(value, 0);
  EXPECT_EQ(record.BeaconText, std::string(6, '\0'));
  EXPECT_EQ(record.RxTime, "rx");
}

// Where each slot comes from, written out independently of the decoder.
enum class Field { U16, I16, I32, Byte, None };
// Where one channel lives in the frame: its byte offset, the width and signedness of its raw
// integer, and the divisor applied to that integer.
struct Slot {
  int offset;
  Field field;
  double scale;
};
// Traced: slot 3 is the U16 at 11 divided by 1000, and slot 16 is the byte at 37. Slot 45 is the
// U16 at 87, which ends at 88 just before the I32 at 89. Slot 54 is the I32 at 115, ending at 118.
// Slot 60 is the I16 at 129, and slot 63 is the byte at 133. Slot 64 reads no bytes, and every
// slot from 66 on maps to the I16 at 137 divided by 10000.
Slot SlotOf(int slot) {
  if (slot <= 3) return {5 + 2 * slot, Field::U16, 1000};
  if (slot <= 15) return {5 + 2 * slot, Field::U16, 1};
  if (slot <= 23) return {37 + (slot - 16), Field::Byte, 1};
  if (slot <= 45) return {45 + 2 * (slot - 24), Field::U16, 1};
  if (slot == 46) return {89, Field::I32, 1};
  if (slot == 47) return {93, Field::I32, 1};
  if (slot == 48) return {97, Field::Byte, 1};
  if (slot == 49) return {98, Field::Byte, 1};
  if (slot <= 54) return {99 + 4 * (slot - 50), Field::I32, 1};
  if (slot <= 60) return {119 + 2 * (slot - 55), Field::I16, 1};
  if (slot <= 63) return {131 + (slot - 61), Field::Byte, 1};
  if (slot == 64) return {0, Field::None, 1};
  if (slot == 65) return {136, Field::Byte, 1};
  return {137, Field::I16, 10000};
}

TEST(DecodeBeacon, ReadsEverySlotFromItsPlaceAndScale) {
  // Distinct values per slot, with the sign bit set in every signed field.
  BeaconFrameBuilder frame;
  // Slots that read no bytes keep this 0.
  std::vector<double> expected(kChannelCount, 0);
  for (int slot = 0; slot < kChannelCount; ++slot) {
    const Slot s = SlotOf(slot);
    // Values built from n = slot + 1 differ per slot and are never 0. U16 values start above
    // 40000, so they would turn negative if read as signed, and bytes start above 128.
    const int n = slot + 1;
    double raw = 0;
    switch (s.field) {
      case Field::U16:
        raw = 40000 + 7 * n;
        frame.SetU16(s.offset, static_cast<std::uint16_t>(raw));
        break;
      case Field::I16:
        raw = -100 * n;
        frame.SetI16(s.offset, static_cast<std::int16_t>(raw));
        break;
      case Field::I32:
        raw = -100000.0 * n - 3;
        frame.SetI32(s.offset, static_cast<std::int32_t>(raw));
        break;
      case Field::Byte:
        raw = 128 + n;
        frame.SetByte(s.offset, static_cast<std::uint8_t>(raw));
        break;
      case Field::None:
        break;
    }
    // Example: slot 0 has n = 1 and raw 40007, so 40007 / 1000 gives the expected 40.007.
    expected[slot] = raw / s.scale;
  }
  // The text starts at 139, right after the last field, which covers 137 and 138.
  frame.SetText(139, "KELV01");
  BeaconStore store;
  const BeaconRecord record = Decode(frame, store);
  const BeaconFrame bytes(frame.Frame().data(), kBeaconFrameLength);
  std::vector<double> column;
  // The column vector is reused, so the size check below only passes if each DecodeColumn call
  // leaves exactly one value in it rather than appending.
  store.DecodeColumn(0, 1, column);
  for (int slot = 0; slot < kChannelCount; ++slot) {
    // Bit for bit: the scaled channels divide the raw integer once, as the reader did.
    EXPECT_EQ(record.Values[slot], expected[slot]) << "slot " << slot;
    // The same frame is read four ways, and all must agree with the independent table: the stored
    // record, DecodeChannel on the raw bytes, ValueAt at position 1, and a one-beacon column.
    EXPECT_EQ(DecodeChannel(bytes, slot), expected[slot]) << "slot " << slot;
    EXPECT_EQ(store.ValueAt(1, slot), expected[slot]) << "slot " << slot;
    store.DecodeColumn(slot, 1, column);
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0], expected[slot]) << "slot " << slot;
  }
  EXPECT_EQ(record.BeaconText, "KELV01");
  // Channel indices outside 0 to kChannelCount - 1 give 0.
  EXPECT_EQ(DecodeChannel(bytes, -1), 0);
  EXPECT_EQ(DecodeChannel(bytes, kChannelCount), 0);
}

TEST(DecodeBeacon, Slot64ReadsZeroEvenWhenTheValuesHeldSomething) {
  BeaconFrameBuilder frame;
  // Every byte from 0 to 144 is set to 0xFF, which covers every field and the text. The values
  // start at 7 so a slot left untouched would show.
  for (std::size_t offset = 0; offset < 145; ++offset) frame.SetByte(offset, 0xFF);
  BeaconValues values;
  values.fill(7);
  DecodeBeacon(BeaconFrame(frame.Frame().data(), kBeaconFrameLength), values);
  EXPECT_EQ(values[64], 0);
  // Slot 63 is the byte at 133, so 0xFF reads as 255.
  EXPECT_EQ(values[63], 255);
}

// Raw bytes written from offset, the slot to read, and the value it must give. All other frame
// bytes stay 0.
struct FieldCase {
  const char* name;
  int offset;
  std::vector<std::uint8_t> bytes;
  int slot;
  double value;
};

class FieldBytes : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldBytes, GiveTheSlotValue) {
  const FieldCase& c = GetParam();
  BeaconFrameBuilder frame;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    frame.SetByte(static_cast<std::size_t>(c.offset) + i, c.bytes[i]);
  }
  BeaconStore store;
  EXPECT_EQ(Decode(frame, store).Values[c.slot], c.value);
}

// Little-endian examples: {0xB8, 0x0B} is 3000 and divides to 3, and {0xBD, 0x0B} gives 3.005.
// {0x9C, 0xFF} is -100 as I16, which divides by 10000 to -0.01. Offset 25 is slot 10, because 5 +
// 2 * 10 = 25.
INSTANTIATE_TEST_SUITE_P(
    DecodeBeacon, FieldBytes,
    testing::Values(FieldCase{"U16MaxScaled", 5, {0xFF, 0xFF}, 0, 65.535},
                    FieldCase{"BatteryVolt3000", 11, {0xB8, 0x0B}, 3, 3},
                    FieldCase{"BatteryVolt3005", 11, {0xBD, 0x0B}, 3, 3.005},
                    FieldCase{"I16MinusOne", 119, {0xFF, 0xFF}, 55, -1},
                    FieldCase{"I16Min", 119, {0x00, 0x80}, 55, -32768},
                    FieldCase{"I16Max", 119, {0xFF, 0x7F}, 55, 32767},
                    FieldCase{"I32Min", 89, {0x00, 0x00, 0x00, 0x80}, 46, -2147483648.0},
                    FieldCase{"I32Max", 89, {0xFF, 0xFF, 0xFF, 0x7F}, 46, 2147483647},
                    FieldCase{"I32MinusOne", 89, {0xFF, 0xFF, 0xFF, 0xFF}, 46, -1},
                    FieldCase{"RadioTempTenThousandths", 137, {0x9C, 0xFF}, 66, -0.01},
                    FieldCase{"UnsignedFieldNeverNegative", 25, {0xFF, 0xFF}, 10, 65535},
                    FieldCase{"SingleByteUnsigned", 37, {0xFF}, 16, 255},
                    FieldCase{"SatelliteMode", 136, {0x07}, 65, 7}),
    testdata::CaseName<FieldCase>);

// Offsets 0 to 4, 134 and 135 belong to no slot and lie outside the text. Filling them must change
// nothing, while each decode still adds a record.
TEST(DecodeBeacon, IgnoresTheBytesOutsideTheLayout) {
  BeaconStore store;
  const BeaconRecord plain = Decode(BeaconFrameBuilder().SetU16(11, 3000), store);
  BeaconFrameBuilder noisy;
  noisy.SetU16(11, 3000);
  for (std::size_t offset : {0, 1, 2, 3, 4, 134, 135}) noisy.SetByte(offset, 0xA5);
  const BeaconRecord other = Decode(noisy, store);
  EXPECT_EQ(other.Values, plain.Values);
  EXPECT_EQ(other.BeaconText, plain.BeaconText);
  EXPECT_EQ(store.BeaconCount(), 2);
}

// A second identical frame is added at position 2 instead of replacing the first. The six text
// bytes at 139 to 144 come back as 0xFF characters.
TEST(DecodeBeacon, AppendsAtTheNextPositionAndKeepsSlot64Zero) {
  BeaconStore store;
  BeaconFrameBuilder frame;
  for (std::size_t offset = 0; offset < 145; ++offset) frame.SetByte(offset, 0xFF);
  Decode(frame, store, "a");
  Decode(frame, store, "b");
  EXPECT_EQ(store.BeaconCount(), 2);
  EXPECT_EQ(store.At(1)->RxTime, "a");
  EXPECT_EQ(store.At(2)->RxTime, "b");
  EXPECT_EQ(store.At(2)->Values[64], 0);
  EXPECT_EQ(store.At(2)->BeaconText, std::string(6, '\xFF'));
}

TEST(FieldReaders, ReadLittleEndianAtAnyOffset) {
  FrameBuffer buffer{};
  buffer[0] = 0x34;
  buffer[1] = 0x92;
  buffer[2] = 0x01;
  buffer[3] = 0x80;
  // The bytes 34 92 01 80 give 0x9234 = 37428 unsigned. Signed, the same bits are 37428 - 65536.
  EXPECT_EQ(ReadUInt16(buffer, 0), 0x9234);
  EXPECT_EQ(ReadInt16(buffer, 0), 0x9234 - 65536);
  // Reading from an odd offset combines bytes 1 and 2 into 0x0192.
  EXPECT_EQ(ReadInt16(buffer, 1), 0x0192);
  EXPECT_EQ(ReadInt32(buffer, 0), 0x80019234 - 4294967296.0);
  // A field that would run past the 512 slots is a failure of the reader: 0.
  EXPECT_EQ(ReadUInt16(buffer, 511), 0);
  EXPECT_EQ(ReadInt32(buffer, 509), 0);
  buffer[510] = 0x01;
  buffer[511] = 0x02;
  // Offset 510 is the last 16-bit read that fits, combining bytes 510 and 511.
  EXPECT_EQ(ReadUInt16(buffer, 510), 0x0201);
}

// The field readers must give exactly what BytesToNumber gives on their bytes copied into
// an array indexed from 1: every 16-bit pattern, and 32-bit patterns across all top bytes.
TEST(FieldReaders, AgreeWithBytesToNumberOnTheirBytes) {
  FrameBuffer buffer{};
  // This checks all 65536 two-byte patterns.
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      buffer[300] = static_cast<std::uint8_t>(b0);
      buffer[301] = static_cast<std::uint8_t>(b1);
      // IndexedBytes{field, 1} makes index 1 the first element, so the range 1 to 2 covers both
      // copied bytes.
      const std::uint8_t field[] = {buffer[300], buffer[301]};
      ASSERT_EQ(ReadUInt16(buffer, 300), static_cast<std::int32_t>(BytesToNumber(
                                             IndexedBytes{field, 1}, 1, 2, Signedness::Unsigned)));
      ASSERT_EQ(ReadInt16(buffer, 300), static_cast<std::int32_t>(BytesToNumber(
                                            IndexedBytes{field, 1}, 1, 2, Signedness::Signed)));
    }
  }
  // Each step is a linear congruential update that wraps modulo 2^32 through unsigned overflow.
  std::uint32_t seed = 1;
  for (int top = 0; top < 256; ++top) {
    for (int n = 0; n < 64; ++n) {
      seed = seed * 1664525u + 1013904223u;
      // n == 0 gives all-zero low bytes and n == 1 gives all-0xFF low bytes. Other n take bits 8
      // to 31 of the seed, and the top byte sweeps all 256 values, both sides of the sign bit.
      const std::uint8_t field[] = {static_cast<std::uint8_t>(n == 0   ? 0
                                                              : n == 1 ? 0xFF
                                                                       : seed >> 8),
                                    static_cast<std::uint8_t>(n == 0   ? 0
                                                              : n == 1 ? 0xFF
                                                                       : seed >> 16),
                                    static_cast<std::uint8_t>(n == 0   ? 0
                                                              : n == 1 ? 0xFF
                                                                       : seed >> 24),
                                    static_cast<std::uint8_t>(top)};
      // The bytes are copied to 89, the offset of slot 46's I32.
      std::copy(std::begin(field), std::end(field), buffer.begin() + 89);
      ASSERT_EQ(ReadInt32(buffer, 89),
                BytesToNumber(IndexedBytes{field, 1}, 1, 4, Signedness::Signed));
    }
  }
}

using enum Signedness;

// A byte range with its signedness, the expected result, and whether exactly one message must
// reach the sink.
struct RangeCase {
  const char* name;
  std::int32_t start;
  std::int32_t end;
  Signedness signedness;
  double result;
  bool message;
};

class BytesToNumberRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(BytesToNumberRanges, OnAFourByteArrayFromIndexOne) {
  const RangeCase& c = GetParam();
  // Index 1 holds 0x01, index 2 holds 0xFF, index 3 holds 0x03 and index 4 holds 0x84.
  const std::uint8_t bytes[] = {0x01, 0xFF, 0x03, 0x84};
  std::vector<std::string> shown;
  EXPECT_EQ(BytesToNumber(IndexedBytes{bytes, 1}, c.start, c.end, c.signedness,
                          [&](const std::string& text) { shown.push_back(text); }),
            c.result);
  if (c.message) {
    EXPECT_EQ(shown,
              std::vector<std::string>{"Start record can not be greater then End record...!"});
  } else {
    EXPECT_TRUE(shown.empty());
  }
}

// An end of 0 or below reads through the last byte: 0x8403FF01, minus 2^32 when signed because
// 0x84 has the top bit set. Indices 2 to 3 give 0x03FF, which stays positive because 0x03 has no
// sign bit. A reversed range or a negative start gives -1 and one message. A range reaching
// outside indices 1 to 4 gives 0 and no message.
INSTANTIATE_TEST_SUITE_P(
    BytesToNumber, BytesToNumberRanges,
    testing::Values(RangeCase{"EndZeroReadsAllUnsigned", 1, 0, Unsigned, 0x8403FF01, false},
                    RangeCase{"EndZeroReadsAllSigned", 1, 0, Signed, 0x8403FF01 - 4294967296.0,
                              false},
                    RangeCase{"EndBelowZeroMeansLast", 1, -5, Unsigned, 0x8403FF01, false},
                    RangeCase{"Middle", 2, 3, Signed, 0x03FF, false},
                    RangeCase{"ReversedShowsTheMessage", 3, 1, Unsigned, -1, true},
                    RangeCase{"NegativeStartShowsTheMessage", -1, 2, Unsigned, -1, true},
                    RangeCase{"OneByteIsUnsignedWhateverTheFlag", 2, 2, Signed, 255, false},
                    RangeCase{"StartBelowTheArrayGivesZero", 0, 2, Unsigned, 0, false},
                    RangeCase{"EndBeyondTheArrayGivesZero", 1, 5, Unsigned, 0, false},
                    RangeCase{"StartBeyondTheArrayGivesZero", 5, 5, Unsigned, 0, false}),
    testdata::CaseName<RangeCase>);

TEST(BytesToNumber, RangesPastTheLoopOrNumberRangeGiveZero) {
  // 40000 bytes, each equal to 1, indexed from 0.
  std::vector<std::uint8_t> bytes(40000, 1);
  const IndexedBytes array{bytes, 0};
  // Longest range whose weight stays inside the double range: 128 bytes.
  const double longest = BytesToNumber(array, 0, 127, Signedness::Unsigned);
  EXPECT_TRUE(std::isfinite(longest));
  EXPECT_GT(longest, 1e300);
  EXPECT_EQ(BytesToNumber(array, 0, 128, Signedness::Unsigned), 0);
  // The loop index is 16-bit: a range must end below 32767.
  EXPECT_EQ(BytesToNumber(array, 32700, 32766, Signedness::Unsigned),
            BytesToNumber(array, 0, 66, Signedness::Unsigned));
  EXPECT_EQ(BytesToNumber(array, 32766, 32767, Signedness::Unsigned), 0);
  EXPECT_EQ(BytesToNumber(array, 32767, 32767, Signedness::Unsigned), 0);
}

// With no sink given, a reversed range still returns -1.
TEST(BytesToNumber, WithoutAMessageSinkStillGivesMinusOne) {
  const std::uint8_t bytes[] = {1, 2};
  EXPECT_EQ(BytesToNumber(IndexedBytes{bytes, 1}, 2, 1, Signedness::Unsigned), -1);
}

}  // namespace
}  // namespace kelvor::beacon
