// A live reception as a batch: the reset and the recording as the batch's file when it
// starts, and the view's refresh after beacons arrived, following the newest beacon only
// when the user was at it.
#pragma once

#include <string>

namespace kelvor::platform {
class ScrollBar;
}

namespace kelvor::presentation {
class BeaconView;
class ViewWindow;
}  // namespace kelvor::presentation

namespace kelvor::app {

struct ProgramState;

// Starts a new batch whose one file is the recording: the reset of a batch load (the
// channel captions, empty value boxes, no beacon stored), FileList = {recordingPath} and
// InputFile = recordingPath, so reports and snapshots are named after the recording. The
// channel given is chosen and marked on the empty chart, and the position, beacon text and
// reception time are emptied: nothing of the last batch stays on show, and until the first
// beacon arrives a click on a channel shows no record either.
void StartLiveBatch(ProgramState& state, presentation::ViewWindow& window,
                    presentation::BeaconView& view, const std::string& recordingPath, int channel);

// Whether the user stands at the newest beacon the last refresh offered (newestOffered), or
// beyond it. With none stored, the position lies above the maximum and counts as the newest
// too. The scroll bar's maximum alone is no guide: every change of position raises it to the
// store's count, which may hold beacons that arrived after the last refresh.
bool AtNewestBeacon(const platform::ScrollBar& scrollBar, int newestOffered);

// Brings the view up to the beacons stored since its last refresh; does nothing while
// none arrived, so a status change alone costs no chart.
class LiveViewRefresh {
 public:
  // Returns whether the view changed: the scroll bar's maximum follows the count, the
  // position moves on to the newest beacon when the user was at the newest one shown
  // (otherwise it stays), and the chosen channel's chart is drawn again with every beacon.
  bool Refresh(ProgramState& state, presentation::BeaconView& view,
               presentation::ViewWindow& window);
  // A new session: the view shows no beacon yet.
  void Restart() { shownCount_ = 0; }

 private:
  int shownCount_ = 0;  // the count the view showed after its last refresh
};

}  // namespace kelvor::app
