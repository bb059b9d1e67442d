// The content window of the main screen: rows 7 to 17, columns 3 to 59, where the sections show
// their text.
#pragma once

namespace main_screen {

inline constexpr int kContentTop = 7, kContentBottom = 17, kContentLeft = 3, kContentWidth = 57;

// The window blanked (and column 60 of row 12, the one cell the menu's frame leaves past its edge).
void BlankContentWindow();
// The window's 57 columns blanked under a white flash.
void ClearContentWindow();

}  // namespace main_screen
