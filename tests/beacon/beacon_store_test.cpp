// The beacon store across batches: reset keeps records, beacons past the first 1000 are
// kept, and positions outside the store are refused.
#include "beacon/beacon_store.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// Appends count beacons whose slot 0 holds first, first + 1, ...
void AppendBatch(BeaconStore& store, int count, int first) {
  for (int i = 0; i < count; ++i) {
    BeaconRecord& record = store.Append();
    record.Values[0] = first + i;
    record.BeaconText = "B" + std::to_string(first + i);
  }
}

TEST(BeaconStore, StartsWithAThousandNeverWrittenRecords) {
  BeaconStore store;
  EXPECT_EQ(store.BeaconCount(), 0);
  EXPECT_EQ(store.Capacity(), 1000);
  for (int position : {1, 1000}) {
    const BeaconRecord* record = store.At(position);
    ASSERT_NE(record, nullptr);
    for (double value : record->Values) EXPECT_EQ(value, 0);
    EXPECT_EQ(record->BeaconText, "");
    EXPECT_EQ(record->RxTime, "");
  }
}

TEST(BeaconStore, SmallerBatchLeavesTheRestOfTheEarlierOne) {
  BeaconStore store;
  AppendBatch(store, 5, 100);
  store.Reset();
  AppendBatch(store, 3, 200);
  EXPECT_EQ(store.BeaconCount(), 3);
  const double expected[] = {200, 201, 202, 103, 104, 0};
  for (int position = 1; position <= 6; ++position) {
    EXPECT_EQ(store.At(position)->Values[0], expected[position - 1]) << position;
  }
}

TEST(BeaconStore, EmptyBatchKeepsTheRecords) {
  BeaconStore store;
  AppendBatch(store, 4, 1);
  store.Reset();
  EXPECT_EQ(store.BeaconCount(), 0);
  EXPECT_EQ(store.At(1)->Values[0], 1);
  EXPECT_EQ(store.At(1)->BeaconText, "B1");
}

TEST(BeaconStore, BeaconsPastTheThousandthAreKept) {
  BeaconStore store;
  AppendBatch(store, 999, 1);
  const BeaconRecord* first = store.At(1);
  AppendBatch(store, 1, 1000);
  EXPECT_EQ(store.BeaconCount(), 1000);
  EXPECT_EQ(store.At(1000)->Values[0], 1000);
  EXPECT_EQ(store.Capacity(), 1000);

  AppendBatch(store, 1, 1001);
  EXPECT_EQ(store.BeaconCount(), 1001);
  ASSERT_GE(store.Capacity(), 1001);
  EXPECT_EQ(store.At(1001)->Values[0], 1001);
  EXPECT_EQ(store.At(1), first) << "records do not move when the store grows";
  EXPECT_EQ(store.At(1)->Values[0], 1);

  const int grown = store.Capacity();
  store.Reset();
  AppendBatch(store, 2, 5000);
  EXPECT_EQ(store.Capacity(), grown) << "the store never shrinks";
  EXPECT_EQ(store.At(1001)->Values[0], 1001);
  EXPECT_EQ(store.At(3)->Values[0], 3);
}

TEST(BeaconStore, PositionsOutsideTheStoreAreRefused) {
  BeaconStore store;
  EXPECT_EQ(store.At(0), nullptr);
  EXPECT_EQ(store.At(-1), nullptr);
  EXPECT_EQ(store.At(1001), nullptr);
  EXPECT_NE(store.At(1000), nullptr);
}

}  // namespace
}  // namespace kelvor
