// The board list: the three boards of the group, a yellow pulsing highlight, Enter for a board's
// card of details, Esc back to the menu.
#pragma once

#include <cstdint>

#include "program/console/short_string.h"

namespace screens {

inline constexpr int kBoardCount = 3;
using BoardRow = console::ShortString<49>;

// Board 1 to 3: a blank, the name, the status ending at position 48, a blank.
const BoardRow& BoardRows(int board);

void BoardList();
void BoardCard(std::uint8_t board);  // returns after one key

}  // namespace screens
