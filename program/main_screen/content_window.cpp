#include "program/main_screen/content_window.h"

#include "program/console/console.h"
#include "program/main_screen/fades.h"

namespace main_screen {

namespace {

void BlankContentRows() {
  for (int r = kContentTop; r <= kContentBottom; ++r) {
    console::MoveCursor(kContentLeft, r);
    for (int i = 0; i < kContentWidth; ++i) console::ConWrite(' ');
  }
}

}  // namespace

void BlankContentWindow() {
  console::SetBackground(0);
  BlankContentRows();
  console::MoveCursor(60, 12);
  console::ConWrite(' ');
}

void ClearContentWindow() {
  FlashWhite();
  console::SetBackground(0);
  BlankContentRows();
  FadeWhiteFlash();
}

}  // namespace main_screen
