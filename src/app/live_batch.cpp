// The live batch's start and refresh, on the view logic and the window contract alone.
#include "app/live_batch.h"

#include <algorithm>

#include "app/batch_load.h"
#include "app/program_state.h"
#include "presentation/beacon_view.h"
#include "presentation/view_window.h"

namespace kelvor::app {

void StartLiveBatch(ProgramState& state, presentation::ViewWindow& window,
                    presentation::BeaconView& view, const std::string& recordingPath, int channel) {
  // Chosen before the reset: the choice shows the beacon at the position, and the store
  // still holds the last batch's records there, which must not reappear in the new one.
  view.ChooseChannel(channel);
  window.SetChannelMarked(channel, true);
  ResetBatch(state, window);
  view.ShowReceivedOnly();
  state.fileList = {recordingPath};
  state.inputFile = recordingPath;
  // The maximum drops to the empty store's 0 now, so the first beacon counts as followed.
  view.PositionChanged();
  // With no beacon stored the view leaves the texts as they were (a batch load without
  // beacons keeps the old record on show); a reception starts empty, as a first batch does.
  window.SetPositionText("");
  window.SetBeaconText("");
  window.SetReceptionTime("");
  view.RedrawChart();
}

bool AtNewestBeacon(const platform::ScrollBar& scrollBar, int newestOffered) {
  return scrollBar.Value() >= std::min(newestOffered, scrollBar.Max());
}

// The chart is drawn through the view (the window is its own), so the view's index of
// extremes is only extended by the new beacons.
bool LiveViewRefresh::Refresh(ProgramState& state, presentation::BeaconView& view,
                              presentation::ViewWindow& /*window*/) {
  const int count = state.store.BeaconCount();
  if (count == shownCount_) return false;
  platform::ScrollBar& scrollBar = state.position;
  // Decided before the maximum moves, against the newest this refresh's predecessor showed.
  const bool follow = AtNewestBeacon(scrollBar, shownCount_);
  shownCount_ = count;
  if (follow && scrollBar.Value() != count) {
    // Raising the maximum first keeps the move a single change event.
    scrollBar.SetMax(count);
    scrollBar.SetValue(count);  // the change event shows the beacon and "#n / N"
  } else {
    view.PositionChanged();
  }
  view.RedrawChart();
  return true;
}

}  // namespace kelvor::app
