// Which channel's option button the arrow keys move to in the channel grid: up and down
// within a column, left and right within a row, as the grid stands on the window.
#pragma once

namespace kelvor::shell {

enum class GridStep { Up, Down, Left, Right };

// The channel beside `channel` in that direction, or kNoChannel at the grid's edge, beside
// an empty place of a row, and for the channels that have no place in the grid (9 and 64).
// Up and down pass over an empty place to the next channel of the column.
int ChannelBeside(int channel, GridStep step);

}  // namespace kelvor::shell
