// A modal box with an OK button only; texts are UTF-8 (the program's own messages).
#include "qt/qt_message_box.h"

#include <QMessageBox>

namespace kelvor::qt {

void QtMessageBoxHost::ShowMessage(const std::string& text, platform::MessageIcon icon,
                                   const std::string& title) {
  QMessageBox box(
      icon == platform::MessageIcon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
      QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok, parent_);
  box.exec();
}

}  // namespace kelvor::qt
