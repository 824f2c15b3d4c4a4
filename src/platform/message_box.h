// Message boxes as the core asks for them; the window shows them, tests record them. A box
// without a title of its own carries kProgramTitle (version/version.h).
#pragma once

#include <string>

namespace kelvor::platform {

enum class MessageIcon { None, Information };

class MessageBoxHost {
 public:
  virtual ~MessageBoxHost() = default;
  // Modal: returns when the user has closed the box.
  virtual void ShowMessage(const std::string& text, MessageIcon icon, const std::string& title) = 0;
};

}  // namespace kelvor::platform
