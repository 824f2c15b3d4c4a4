// The grid's rows and columns rebuilt from the layout tables, so the keys follow the layout.
#include "shell/grid_navigation.h"

#include <array>

#include "shell/window_layout.h"

namespace kelvor::shell {
namespace {

constexpr int kColumns = static_cast<int>(kGridColumnLefts.size());
constexpr int kRows = static_cast<int>(kUpperGrid.size()) + kLowerGridRows;

// The channel at a row and column of the whole grid, upper block first; kNoChannel for an
// empty place or a place outside the grid.
int ChannelAt(int row, int column) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return kNoChannel;
  const auto upperRows = static_cast<int>(kUpperGrid.size());
  if (row < upperRows) return kUpperGrid[row][column];
  return kLowerGridFirstChannel[column] + (row - upperRows);
}

// Up and down pass over an empty place to the next channel of the column.
int NextInColumn(int row, int column, int direction) {
  for (int r = row + direction; r >= 0 && r < kRows; r += direction) {
    const int channel = ChannelAt(r, column);
    if (channel != kNoChannel) return channel;
  }
  return kNoChannel;
}

}  // namespace

int ChannelBeside(int channel, GridStep step) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (ChannelAt(row, column) != channel) continue;
      switch (step) {
        case GridStep::Up:
          return NextInColumn(row, column, -1);
        case GridStep::Down:
          return NextInColumn(row, column, +1);
        case GridStep::Left:
          return ChannelAt(row, column - 1);
        case GridStep::Right:
          return ChannelAt(row, column + 1);
      }
    }
  }
  return kNoChannel;
}

}  // namespace kelvor::shell
