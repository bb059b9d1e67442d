#include "screens/screen_parts.h"

#include "shell/console.h"
#include "shell/palette.h"

namespace screens {

void FadeGrey(std::uint8_t entry, int from, int to) {
  int step = from <= to ? 1 : -1;
  for (int level = from;; level += step) {
    auto grey = static_cast<std::uint8_t>(level);
    shell::SetDacColor(entry, grey, grey, grey);
    shell::WaitRetrace(8);
    if (level == to) return;
  }
}

void PulseUntilKey(shell::PulseState& pulse, PulseTint tint) {
  do {
    auto level = static_cast<std::uint8_t>(pulse.level);
    shell::SetDacColor(3, level, tint == PulseTint::Yellow ? level : 0, 0);
    shell::WaitRetrace(8);
    shell::HighlightPulse(pulse);
  } while (!shell::KeyWaiting());
}

namespace {

constexpr int kListColumn = 4;

void LeaveRow(const ListOf& list, int row, int entry) {
  shell::MoveCursor(kListColumn, row);
  shell::SetBackground(0);
  shell::SetForeground(8);
  shell::ConWrite(list.row_text(entry));
}

}  // namespace

void RunList(const ListOf& list) {
  int selected = 1;
  int row = list.first_row;
  shell::PulseState pulse;
  while (true) {
    bool opened = false;
    shell::SetForeground(3);
    shell::SetBackground(0);
    shell::MoveCursor(kListColumn, row);
    shell::ConWriteLine(list.row_text(selected));
    PulseUntilKey(pulse, list.tint);
    shell::TakeKey();
    if (shell::LastScanCode() == shell::ScanDown && selected < list.count) {
      shell::TakeKey();  // the cursor key's second character
      LeaveRow(list, row, selected);
      ++row;
      ++selected;
    }
    if (shell::LastScanCode() == shell::ScanUp && selected > 1) {
      shell::TakeKey();
      LeaveRow(list, row, selected);
      --row;
      --selected;
    }
    if (shell::LastScanCode() == shell::ScanEnter) {
      list.open_card(static_cast<std::uint8_t>(selected));
      opened = true;
    }
    // The key that closed a card, Esc included, is the card's, not the list's.
    if (shell::LastScanCode() == shell::ScanEsc && !opened) break;
  }
  shell::ClearScanCode();
}

}  // namespace screens
