// ChartColumn: the store and its extremes index behind the chart's series contract.
#include "presentation/chart_column.h"

#include <algorithm>

#include "beacon/beacon_store.h"

namespace kelvor::presentation {
namespace {

// Adapts the store to the chart's series: Value reads each row straight from the store, Range asks
// the shared extremes index for the channel. It keeps a reference to the store, so the store must
// outlive every series handed out, while the index is kept alive by the shared pointer.
class StoreSeries final : public platform::ChartSeries {
 public:
  StoreSeries(const beacon::BeaconStore& store,
              std::shared_ptr<const beacon::ChannelExtremes> extremes, int channel, int rows)
      : store_(store), extremes_(std::move(extremes)), channel_(channel), rows_(rows) {}

  int Rows() const override { return rows_; }
  double Value(int row) const override { return store_.ValueAt(row, channel_); }
  Extremes Range(int first, int last) const override {
    const beacon::ChannelExtremes::Range range = extremes_->Extremes(store_, channel_, first, last);
    return Extremes{range.low, range.high};
  }

 private:
  const beacon::BeaconStore& store_;
  std::shared_ptr<const beacon::ChannelExtremes> extremes_;
  int channel_;
  int rows_;
};

}  // namespace

std::shared_ptr<const platform::ChartSeries> ChartColumn::Series(const beacon::BeaconStore& store,
                                                                 int channel, int rows) {
  // The index is brought up to the store before the series exists, so every Range the chart asks
  // for covers the frames stored now.
  extremes_->Update(store);
  // Rows are cut to 0..Capacity: 5000 rows in a store of capacity 4096 give a series of 4096, and
  // a negative count gives an empty one.
  return std::make_shared<StoreSeries>(store, extremes_, channel,
                                       std::clamp(rows, 0, store.Capacity()));
}

}  // namespace kelvor::presentation
