// Message boxes of the core shown as Qt message boxes.
#pragma once

#include "platform/message_box.h"

class QWidget;

namespace kelvor {

class QtMessageBoxHost final : public MessageBoxHost {
 public:
  explicit QtMessageBoxHost(QWidget* parent) : parent_(parent) {}
  void ShowMessage(const std::string& text, MessageIcon icon, const std::string& title) override;

 private:
  QWidget* parent_;
};

}  // namespace kelvor
