#include "program/main_screen/saved_screens.h"

#include <memory>

namespace main_screen {

namespace {

struct SavedScreens {
  std::unique_ptr<console::ScreenCopy> a, b;
};

SavedScreens saved;

}  // namespace

void AllocateSavedScreens() {
  saved.a = std::make_unique<console::ScreenCopy>();
  saved.b = std::make_unique<console::ScreenCopy>();
}

void ReleaseSavedScreens() {
  saved.a.reset();
  saved.b.reset();
}

console::ScreenCopy& SavedScreenA() {
  return *saved.a;
}

console::ScreenCopy& SavedScreenB() {
  return *saved.b;
}

}  // namespace main_screen
