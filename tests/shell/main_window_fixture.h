// What the QtTest classes of the main window share: the window under test, a test folder of
// its own, and its message boxes recorded rather than shown. A test class derives from it
// beside QObject and calls these from its init() and cleanup() slots.
#pragma once

#include <QAction>
#include <QString>
#include <memory>

#include "data/capture_builder.h"
#include "data/recording_messages.h"
#include "shell/main_window.h"

namespace kelvor::testdata {

// A menu text as the menu shows it: without the "&" that marks the underlined letter.
inline QString ShownText(const QAction* action) {
  QString text = action->text();
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') text.remove(i, 1);  // "&&" leaves one "&", which is skipped
  }
  return text;
}

class MainWindowFixture {
 protected:
  // A fresh test folder, and no message recorded yet.
  void NewFolder() {
    folder_ = std::make_unique<TempDir>();
    messages_.shown.clear();
  }
  // A new window whose message boxes are recorded; the caller sets what else it needs and
  // shows it.
  // The earlier window ends first, as its program would: two at once would share one data
  // folder, and the second would find forwarding taken.
  shell::MainWindow& MakeWindow() {
    window_.reset();
    window_ = std::make_unique<shell::MainWindow>();
    window_->SetMessageBoxHost(&messages_);
    return *window_;
  }
  // The window goes before the folder: it may still hold a file of it open.
  void CloseWindowAndFolder() {
    window_.reset();
    folder_.reset();
  }

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<shell::MainWindow> window_;
  RecordingMessages messages_;
};

}  // namespace kelvor::testdata
