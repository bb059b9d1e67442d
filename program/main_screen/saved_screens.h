// The two copies of the whole screen, allocated at start-up and released at exit: SavedScreenA for
// the cards and the forms, SavedScreenB for the saving box.
#pragma once

#include "program/console/console.h"

namespace main_screen {

void AllocateSavedScreens();
void ReleaseSavedScreens();
console::ScreenCopy& SavedScreenA();
console::ScreenCopy& SavedScreenB();

}  // namespace main_screen
