// Message boxes of the core shown as Qt message boxes.
#pragma once

#include "platform/message_box.h"

class QWidget;

namespace kelvor::qt {

class QtMessageBoxHost final : public platform::MessageBoxHost {
 public:
  explicit QtMessageBoxHost(QWidget* parent) : parent_(parent) {}
  void ShowMessage(const std::string& text, platform::MessageIcon icon,
                   const std::string& title) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvor::qt
