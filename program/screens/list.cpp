#include "program/screens/list.h"

#include "program/console/console.h"

namespace screens {

namespace {

using namespace console;

constexpr int kHeaderRow = 8, kRuleRow = 9;
constexpr int kFirstSquareColumn = 5;
constexpr int kRuleLength = 49;
constexpr std::uint8_t kSquare = 254;
constexpr std::uint8_t kRule = 196;

void LeaveRow(const ListOf& list, int row, int entry) {
  MoveCursor(kListColumn, row);
  SetBackground(0);
  SetForeground(8);
  ConWrite(list.row_text(entry));
}

}  // namespace

void DrawRule() {
  MoveCursor(kListColumn, kRuleRow);
  for (int i = 0; i < kRuleLength; ++i) ConWrite(kRule);
}

void DrawList(const ListOf& list) {
  SetForeground(1);
  MoveCursor(kListColumn, kHeaderRow);
  ConWrite(list.header);
  SetForeground(14);  // the header's squares show at once, in yellow
  MoveCursor(kFirstSquareColumn, kHeaderRow);
  ConWrite(kSquare);
  MoveCursor(list.second_square_column, kHeaderRow);
  ConWrite(kSquare);
  SetForeground(1);
  DrawRule();
  MoveCursor(kListColumn, list.first_row);
  for (int entry = 1; entry <= list.count; ++entry) {
    ConWrite(list.row_text(entry));
    MoveCursor(kListColumn, list.first_row + entry);
  }
}

void RunList(const ListOf& list) {
  int selected = 1;
  int row = list.first_row;
  main_screen::PulseState pulse;
  while (true) {
    bool opened = false;
    SetForeground(3);
    SetBackground(0);
    MoveCursor(kListColumn, row);
    ConWriteLine(list.row_text(selected));
    main_screen::PulseUntilKey(pulse, list.tint);
    TakeKey();
    if (LastScanCode() == ScanDown && selected < list.count) {
      TakeKey();  // the cursor key's second character
      LeaveRow(list, row, selected);
      ++row;
      ++selected;
    }
    if (LastScanCode() == ScanUp && selected > 1) {
      TakeKey();
      LeaveRow(list, row, selected);
      --row;
      --selected;
    }
    if (LastScanCode() == ScanEnter) {
      list.open_card(static_cast<std::uint8_t>(selected));
      opened = true;
    }
    // The key that closed a card, Esc included, is the card's, not the list's.
    if (LastScanCode() == ScanEsc && !opened) break;
  }
  ClearScanCode();
}

}  // namespace screens
