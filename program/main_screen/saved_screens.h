// The two copies of the whole screen, allocated at start-up and released at exit: SavedScreenA for
// the cards and the forms, SavedScreenB for the saving box.
#pragma once

#include <memory>

#include "program/console/console.h"

namespace main_screen {

// The two copies of one run (a part of shell::Program), empty until allocated.
struct SavedScreens {
  std::unique_ptr<console::ScreenCopy> a, b;
};

void AllocateSavedScreens();
void ReleaseSavedScreens();
console::ScreenCopy& SavedScreenA();
console::ScreenCopy& SavedScreenB();

}  // namespace main_screen
