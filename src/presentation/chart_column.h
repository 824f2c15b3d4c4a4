// The values of the charted channel over every stored beacon, decoded once and kept while
// the store's content and the channel stay the same, so a redraw decodes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvor {

class BeaconStore;

class ChartColumn {
 public:
  // Channel's values at positions 1..rows (0 where no beacon was ever written; positions
  // above the store's capacity are left out, so the result may be shorter than rows).
  // Shared with the chart that draws it; decoded into the same memory again once the chart
  // has let go of it, so a new channel costs no new allocation of millions of values.
  std::shared_ptr<const std::vector<double>> Values(const BeaconStore& store, int channel,
                                                    int rows);

  // How many times the column was decoded, for tests and measurements.
  int Decodes() const { return decodes_; }

 private:
  const BeaconStore* store_ = nullptr;
  std::uint64_t generation_ = 0;
  int channel_ = -1;
  int rows_ = -1;
  std::shared_ptr<std::vector<double>> values_;
  int decodes_ = 0;
};

}  // namespace kelvor
