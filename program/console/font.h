// The program's own screen font and the text cursor, both services of the video BIOS.
#pragma once

#include <array>
#include <cstdint>

namespace console {

// 256 glyphs of 16 scan lines in code order, top line first, bit 7 the leftmost pixel. Compiled
// at build time from assets/font.txt.
extern const std::array<std::uint8_t, 4096> ScreenFont;

// Puts ScreenFont in place of the adapter's font and hides the cursor. The font stays until the
// next mode set.
void LoadScreenFont();
// A two-line bar on scan lines 12 and 13, shown while a form field is edited.
void ShowFieldCursor();
// Switches the cursor off, whatever its end line.
void HideCursor();

}  // namespace console
