// The program: start-up, the main menu with its pulsing bar, and the exit. It owns the main screen
// every section returns to.
#pragma once

#include <string>

namespace pc {
class Machine;
}

namespace shell {

void DrawMainScreen();
void RedrawMainScreen();  // the main screen again, under a white flash

// The closing lines as printed at exit (1 or 2).
std::string ClosingLine(int number);

// Start-up, the menu loop and the exit; the exit code.
int MainProgram();

// The platform's console set-up, the adapter detection and the terminal reset, then the program. A
// run cut short (the machine throws pc::RunEnded out of a wait) stops the music before it leaves.
int RunZem(pc::Machine& machine);

}  // namespace shell
