/*
 * Reads and writes the VGA colour table through its ports, and builds the fades from single steps
 * timed by the vertical retrace. The fades work on the live table, while the saved palette is only
 * the target FadeIn climbs to. SavePalette must therefore run while the wanted colours are
 * showing, before they are darkened.
 */
#include "program/console/palette.h"

#include "program/console/console.h"
#include "program/console/this_run.h"

namespace console {

namespace {

constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr int kPaletteFadeSteps = 64;
constexpr int kFadeInStepMs = 5;

Palette& Saved() {
  return ThisRun<SavedPaletteStore>::Get().palette;
}

std::uint8_t Lower(std::uint8_t c) {
  return c > 0 ? c - 1 : 0;
}
// Never lowers a component, so FadeIn reaches its target only from colours no brighter than it,
// such as black.
std::uint8_t RaiseToward(std::uint8_t c, std::uint8_t target) {
  return c < target ? c + 1 : c;
}

}  // namespace

const Palette& SavedPalette() {
  return Saved();
}

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // The index is sent once; the card then takes three data bytes in the order red, green, blue.
  PortOut(kDacWriteIndex, index);
  PortOut(kDacData, red);
  PortOut(kDacData, green);
  PortOut(kDacData, blue);
}

DacColor GetDacColor(std::uint8_t index) {
  PortOut(kDacReadIndex, index);
  DacColor c;
  c.red = PortIn(kDacData);
  c.green = PortIn(kDacData);
  c.blue = PortIn(kDacData);
  return c;
}

void WaitRetrace(std::uint8_t mask) {
  WaitPort(kInputStatus, mask, true);
  WaitPort(kInputStatus, mask, false);
}

void SavePalette() {
  for (int entry = 0; entry < 256; ++entry)
    Saved()[entry] = GetDacColor(static_cast<std::uint8_t>(entry));
}

void FadeOut() {
  // Components reach at most 63, so 64 steps bring each to 0. A component of 20 is black after 20
  // steps and stays there.
  for (int step = 1; step <= kPaletteFadeSteps; ++step) {
    WaitRetrace(8);
    for (int entry = 1; entry <= 255; ++entry) {
      DacColor c = GetDacColor(static_cast<std::uint8_t>(entry));
      SetDacColor(static_cast<std::uint8_t>(entry), Lower(c.red), Lower(c.green), Lower(c.blue));
    }
  }
}

void FadeIn() {
  for (int step = 1; step <= kPaletteFadeSteps; ++step) {
    WaitRetrace(8);
    WaitMs(kFadeInStepMs);
    for (int entry = 0; entry <= 255; ++entry) {
      DacColor c = GetDacColor(static_cast<std::uint8_t>(entry));
      const DacColor& target = Saved()[entry];
      SetDacColor(static_cast<std::uint8_t>(entry), RaiseToward(c.red, target.red),
                  RaiseToward(c.green, target.green), RaiseToward(c.blue, target.blue));
    }
  }
}

void BlackPalette() {
  WaitRetrace(8);
  for (int entry = 0; entry <= 255; ++entry) SetDacColor(static_cast<std::uint8_t>(entry), 0, 0, 0);
}

}  // namespace console
