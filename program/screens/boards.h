// The board list: the three boards of the group, a yellow pulsing highlight, Enter for a board's
// card of details, Esc back to the menu.
#pragma once

#include <array>
#include <cstdint>

#include "program/console/short_string.h"

namespace screens {

inline constexpr int kBoardCount = 3;
using BoardRow = console::ShortString<49>;

// BoardDetails: eight parallel tables, board 1 at index 0, filled from the section's records
// whenever a card opens; of one run (a part of shell::Program).
struct BoardDetailTables {
  std::array<console::ShortString<12>, kBoardCount> sysop{};
  std::array<console::ShortString<11>, kBoardCount> workTime{};
  std::array<console::ShortString<16>, kBoardCount> phone{};
  std::array<console::ShortString<10>, kBoardCount> storage{};
  std::array<console::ShortString<5>, kBoardCount> speed{};
  std::array<console::ShortString<20>, kBoardCount> software{};
  std::array<console::ShortString<30>, kBoardCount> oriented{};
  std::array<console::ShortString<30>, kBoardCount> otherGroups{};
};

// Board 1 to 3: a blank, the name, the status ending at position 48, a blank.
const BoardRow& BoardRows(int board);

void BoardList();
void BoardCard(std::uint8_t board);  // returns after one key

}  // namespace screens
