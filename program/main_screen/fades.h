// The colour-table effects every section makes, one level a frame: a grey fade of one entry, and
// the white flash of colour 0 fading back to black.
#pragma once

#include <cstdint>

namespace main_screen {

// Sets the entry to level, level, level for every level from `from` to `to`, in either direction,
// waiting for the retrace after each.
void FadeGrey(std::uint8_t entry, int from, int to);

// Colour 0, the background of every blank cell, turns white at once...
void FlashWhite();
// ...and fades back to black over 63 frames.
void FadeWhiteFlash();

}  // namespace main_screen
