// A frame as the classic layouts draw it: an etched border on the frame's own rectangle, its
// top edge through the middle of the caption, and nothing filled, whatever the style.
#pragma once

#include <QGroupBox>

namespace kelvor::shell {

class FrameBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

  // The row of the border's top edge: the middle of a caption line in the frame's font,
  // with or without a caption, so a caption never moves the border onto the controls.
  int TopEdge() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvor::shell
