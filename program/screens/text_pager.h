// The pager of the history and the greetings: eleven lines of a text in the content window, one
// line further per Up or Down, left with Esc.
#pragma once

#include <array>
#include <cstdint>

#include "program/console/short_string.h"

namespace screens {

inline constexpr int kTextLinesSize = 100;
using TextLine = console::ShortString<56>;

// The line table both texts share, numbered 1 to 100, of one run (a part of shell::Program). A
// loader rewrites only its own lines, so the lines after a short text keep whatever an earlier,
// longer one left there.
struct TextLineTable {
  std::array<TextLine, kTextLinesSize> lines{};
};
TextLine& TextLines(int number);

void LoadHistory();    // lines 1 to 37
void LoadGreetings();  // lines 1 to 35

// Shows the first count lines of the table (count at most 100) and returns on Esc, with the last
// view still on screen and colour 1 at dark grey.
void TextPager(std::uint8_t count);

}  // namespace screens
