// The menus drawn over the main screen's frame, and the highlight that breathes while a list waits
// for a key: MenuItems (rows 1-6 the main menu, 7-12 the roles of the application form), the bar
// that moves over them, and HighlightPulse.
#pragma once

#include <string_view>

namespace main_screen {

// Row 1 to 12 of MenuItems, 35 characters each.
std::string_view MenuItem(int row);

// The breathing of a highlight colour between levels 20 and 63, one step a frame.
struct PulseState {
  int level = 63;
  bool falling = true;
};
void HighlightPulse(PulseState& pulse);

// Which components of colour 3 follow the pulse's level; the others stay off.
enum class PulseTint { Grey, Red, Yellow };

// Colour 3 breathes, one step a frame, until a key waits; at least one step is always taken.
void PulseUntilKey(PulseState& pulse, PulseTint tint);

// The bar of a menu: black on colour 3 over the 35 cells of its item from column 17.
struct MenuBar {
  int item = 1;  // of MenuItems
  int row = 8;   // on screen
  void Draw() const;
  // Takes the cursor key's second character, draws the row the bar leaves in dark grey, and moves
  // the bar by step rows.
  void Move(int step);
};

}  // namespace main_screen
