// A message-box host that records every box shown, for tests of any layer.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace kelvor::testdata {

class RecordingMessages : public platform::MessageBoxHost {
 public:
  struct Shown {
    std::string text;
    platform::MessageIcon icon;
    std::string title;
  };
  void ShowMessage(const std::string& text, platform::MessageIcon icon,
                   const std::string& title) override {
    shown.push_back({text, icon, title});
  }
  std::vector<Shown> shown;
};

}  // namespace kelvor::testdata
