#include "program/main_screen/menu.h"

#include <array>

#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/console/short_string.h"

namespace main_screen {

namespace {

constexpr int kMenuRows = 12;
constexpr std::size_t kMenuWidth = 35;
constexpr int kBarColumn = 17;
constexpr int kHighest = 63, kLowest = 20;

constexpr std::array<std::string_view, kMenuRows> kMenuLabels = {
    " Group History",   " Members List",   " Board Information", " Application Form",  " Greetingz",
    " Back to Reality", " Coder",          " VGA Artist",        " ANSi/ASCii Artist", " Musician",
    " Distro",          " Trader/Courier",
};

// Every row is held at its full width: the bar covers the same 35 cells whatever the label.
constexpr std::array<console::ShortString<kMenuWidth>, kMenuRows> PaddedMenuItems() {
  std::array<console::ShortString<kMenuWidth>, kMenuRows> items{};
  for (int i = 0; i < kMenuRows; ++i) {
    std::array<char, kMenuWidth> row{};
    row.fill(' ');
    for (std::size_t c = 0; c < kMenuLabels[i].size(); ++c) row[c] = kMenuLabels[i][c];
    items[i].Assign(std::string_view(row.data(), row.size()));
  }
  return items;
}

constexpr std::array<console::ShortString<kMenuWidth>, kMenuRows> MenuItems = PaddedMenuItems();

}  // namespace

std::string_view MenuItem(int number) {
  return MenuItems[number - 1];
}

void HighlightPulse(PulseState& p) {
  if (p.level < kHighest && !p.falling) {
    ++p.level;
  } else {
    p.falling = true;
  }
  if (p.level > kLowest && p.falling) {
    --p.level;
  } else {
    p.falling = false;
  }
}

void PulseUntilKey(PulseState& pulse, PulseTint tint) {
  do {
    auto level = static_cast<std::uint8_t>(pulse.level);
    console::SetDacColor(3, level, tint == PulseTint::Red ? 0 : level,
                         tint == PulseTint::Grey ? level : 0);
    console::WaitRetrace(8);
    HighlightPulse(pulse);
  } while (!console::KeyWaiting());
}

void MenuBar::Draw() const {
  console::SetForeground(0);
  console::SetBackground(3);
  console::MoveCursor(kBarColumn, row);
  console::ConWriteLine(MenuItem(item));
}

void MenuBar::Move(int step) {
  console::TakeKey();  // the cursor key's second character
  console::MoveCursor(kBarColumn, row);
  console::SetBackground(0);
  console::SetForeground(8);
  console::ConWrite(MenuItem(item));
  row += step;
  item += step;
}

}  // namespace main_screen
