#include "program/main_screen/saved_screens.h"

#include "program/console/this_run.h"

namespace main_screen {

namespace {

SavedScreens& Saved() {
  return console::ThisRun<SavedScreens>::Get();
}

}  // namespace

void AllocateSavedScreens() {
  Saved().a = std::make_unique<console::ScreenCopy>();
  Saved().b = std::make_unique<console::ScreenCopy>();
}

void ReleaseSavedScreens() {
  Saved().a.reset();
  Saved().b.reset();
}

console::ScreenCopy& SavedScreenA() {
  return *Saved().a;
}

console::ScreenCopy& SavedScreenB() {
  return *Saved().b;
}

}  // namespace main_screen
