#include "program/main_screen/fades.h"

#include "program/console/palette.h"

namespace main_screen {

namespace {

constexpr int kWhite = 63;

}  // namespace

void FadeGrey(std::uint8_t entry, int from, int to) {
  int step = from <= to ? 1 : -1;
  for (int level = from;; level += step) {
    auto grey = static_cast<std::uint8_t>(level);
    console::SetDacColor(entry, grey, grey, grey);
    console::WaitRetrace(8);
    if (level == to) return;
  }
}

void FlashWhite() {
  console::SetDacColor(0, kWhite, kWhite, kWhite);
}

void FadeWhiteFlash() {
  FadeGrey(0, kWhite - 1, 0);
}

}  // namespace main_screen
