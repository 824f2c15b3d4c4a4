// Stand-ins for the window's side of the core that record every call in order, so tests
// can check what was called and when.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/batch_load.h"
#include "capture/capture_reader.h"
#include "platform/message_box.h"

namespace kelvor::testdata {

// Records "Busy 1", "Busy 0", "Option1_Click 3", "Mark 3 1", "HScroll1_Change".
class RecordingReaderHost : public ReaderHost {
 public:
  void SetBusyPointer(bool busy) override { calls.push_back(busy ? "Busy 1" : "Busy 0"); }
  void Option1_Click(int index) override {
    calls.push_back("Option1_Click " + std::to_string(index));
  }
  void SetOptionMarked(int index, bool marked) override {
    calls.push_back("Mark " + std::to_string(index) + (marked ? " 1" : " 0"));
  }
  void HScroll1_Change() override { calls.push_back("HScroll1_Change"); }

  std::vector<std::string> calls;
};

class RecordingMessages : public MessageBoxHost {
 public:
  struct Shown {
    std::string text;
    MessageIcon icon;
    std::string title;
  };
  void ShowMessage(const std::string& text, MessageIcon icon, const std::string& title) override {
    shown.push_back({text, icon, title});
  }
  std::vector<Shown> shown;
};

// Answers the dialog from a script and records the pending-event breaks.
class ScriptedBatchHost : public BatchHost {
 public:
  OpenDialogResult ShowOpenDialog() override {
    ++dialogsShown;
    if (onDialog) onDialog();
    return answer;
  }
  void ProcessPendingEvents() override {
    ++eventBreaks;
    if (onEvents) onEvents();
  }

  OpenDialogResult answer;
  int dialogsShown = 0;
  int eventBreaks = 0;
  std::function<void()> onDialog;  // looks at the state while the dialog is open
  std::function<void()> onEvents;  // what the user "did" while events ran
};

}  // namespace kelvor::testdata
