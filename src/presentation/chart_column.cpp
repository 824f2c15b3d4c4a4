// ChartColumn: one DecodeColumn per change of store content, channel or row count.
#include "presentation/chart_column.h"

#include "beacon/beacon_store.h"

namespace kelvor {

std::shared_ptr<const std::vector<double>> ChartColumn::Values(const BeaconStore& store,
                                                               int channel, int rows) {
  if (store_ != &store || generation_ != store.Generation() || channel_ != channel ||
      rows_ != rows) {
    // Marked stale first: a failed decode must not leave the old key on new values.
    store_ = nullptr;
    // A chart still drawing the old values keeps them; the new ones go elsewhere.
    if (!values_ || values_.use_count() > 1) values_ = std::make_shared<std::vector<double>>();
    store.DecodeColumn(channel, rows, *values_);
    ++decodes_;
    store_ = &store;
    generation_ = store.Generation();
    channel_ = channel;
    rows_ = rows;
  }
  return values_;
}

}  // namespace kelvor
