// Stand-ins for the window's side of the core that record every call in order, so tests
// can check what was called and when.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/batch_load.h"
#include "app/capture_load.h"
#include "data/recording_messages.h"

namespace kelvor::testdata {

// Records "Busy 1", "Busy 0", "ChooseChannel 3", "Mark 3 1", "PositionChanged".
class RecordingRefreshHost : public app::RefreshHost {
 public:
  void SetBusyPointer(bool busy) override { calls.push_back(busy ? "Busy 1" : "Busy 0"); }
  void ChooseChannel(int index) override {
    calls.push_back("ChooseChannel " + std::to_string(index));
  }
  void SetChannelMarked(int index, bool marked) override {
    calls.push_back("Mark " + std::to_string(index) + (marked ? " 1" : " 0"));
  }
  void PositionChanged() override { calls.push_back("PositionChanged"); }

  std::vector<std::string> calls;
};

// Answers the dialog from a script and records the pending-event breaks.
class ScriptedBatchHost : public app::BatchHost {
 public:
  platform::OpenDialogResult ShowOpenDialog() override {
    ++dialogsShown;
    if (onDialog) onDialog();
    return answer;
  }
  void ProcessPendingEvents() override {
    ++eventBreaks;
    if (onEvents) onEvents();
  }

  platform::OpenDialogResult answer;
  int dialogsShown = 0;
  int eventBreaks = 0;
  std::function<void()> onDialog;  // looks at the state while the dialog is open
  std::function<void()> onEvents;  // what the user "did" while events ran
};

}  // namespace kelvor::testdata
