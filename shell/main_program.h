// The program: start-up, the main menu with its pulsing bar, and the exit. It owns the main screen
// and the content window every section draws in.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "shell/console.h"
#include "shell/short_string.h"

namespace shell {

// Rows 1-6 the main menu, rows 7-12 the roles of the application form; each 35 characters.
std::string_view MenuItem(int row);

// The two screen copies, allocated at start-up and released at exit.
ScreenCopy& SavedScreenA();
ScreenCopy& SavedScreenB();

void DrawMainScreen();
void RedrawMainScreen();    // the main screen again, under a white flash
void BlankContentWindow();  // rows 7-17, columns 3-59 (and column 60 of row 12) blanked
void ClearContentWindow();  // the same 57 columns under a white flash

// The breathing of a highlight colour between levels 20 and 63, one step a frame.
struct PulseState {
  int level = 63;
  bool falling = true;
};
void HighlightPulse(PulseState& pulse);

// The closing lines as printed at exit (1 or 2).
std::string ClosingLine(int number);

// Start-up, the menu loop and the exit; the exit code.
int MainProgram();

// The platform's console set-up, the adapter detection and the terminal reset, then the program.
int RunZem(pc::Machine& machine);

}  // namespace shell
