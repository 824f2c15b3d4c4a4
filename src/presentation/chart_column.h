// The charted channel as the chart reads it: values straight from the store, and a pixel
// column's extremes from an index of every channel kept beside the store, so a click on a
// channel of millions of beacons reads a few thousand index entries, not every frame.
#pragma once

#include <memory>

#include "beacon/channel_extremes.h"
#include "platform/chart_control.h"

namespace kelvor::beacon {
class BeaconStore;
}

namespace kelvor::presentation {

class ChartColumn {
 public:
  // Channel's values at positions 1..rows (0 where no beacon was ever written; positions
  // above the store's capacity are left out, so the series may be shorter than rows). The
  // index is brought up to the store first: after a new batch it goes through every frame
  // once, for all channels; after appends only through the new ones.
  std::shared_ptr<const platform::ChartSeries> Series(const beacon::BeaconStore& store, int channel,
                                                      int rows);

  const beacon::ChannelExtremes& Index() const { return *extremes_; }

 private:
  // Shared with the series handed out, which read it while the chart draws.
  std::shared_ptr<beacon::ChannelExtremes> extremes_ = std::make_shared<beacon::ChannelExtremes>();
};

}  // namespace kelvor::presentation
