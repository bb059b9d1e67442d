// Colour effects on the VGA's colour table: the text is drawn once, and fades, flashes and the
// pulsing highlight change what its colour numbers look like.
#pragma once

#include <array>
#include <cstdint>

namespace console {

struct DacColor {
  std::uint8_t red = 0, green = 0, blue = 0;  // 0-63
  bool operator==(const DacColor&) const = default;
};

using Palette = std::array<DacColor, 256>;

// The palette FadeIn brings back, of one run (a part of shell::Program).
struct SavedPaletteStore {
  Palette palette{};
};

// The palette FadeIn brings back; filled by SavePalette.
const Palette& SavedPalette();

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
DacColor GetDacColor(std::uint8_t index);
// Waits while (port 3DAh AND mask) is set, then while it is clear: returns as the next period in
// which a masked bit is set begins. Mask 8 is the vertical retrace.
void WaitRetrace(std::uint8_t mask);
void SavePalette();
void FadeOut();  // 64 frames down to black, entries 1 to 255; entry 0 is left alone
void FadeIn();   // 64 frames up to SavedPalette, entries 0 to 255
void BlackPalette();

}  // namespace console
