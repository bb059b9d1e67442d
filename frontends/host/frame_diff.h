// What changed in the picture since the frame a front end showed last: which text rows, which of
// the 16 colours, whether the blink and cursor phase turned. A front end draws only that, and
// nothing at all when nothing changed: a pulse of one colour redraws one bar, not the screen.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"
#include "pc/render.h"

namespace host {

inline constexpr std::uint32_t kAllRows = (1u << pc::kRows) - 1;

// The blink phase of the frame, as far as the picture shows it: only the cursor and blinking cells
// show it, and a screen with neither is not drawn again when the phase turns.
inline constexpr std::int64_t kNoBlinkShown = -1;
std::int64_t ShownBlinkPhase(const pc::VideoState& video, std::int64_t frame);

class FrameDiff {
 public:
  // Whether the picture of the frame differs from the one taken last; always before the first.
  bool Changed(const pc::VideoState& video, std::int64_t frame) const;
  // The text rows (bit r for row r, from 0) whose pixels may differ from those taken last: rows
  // whose cells changed, rows with a cell in a colour whose look changed, blinking rows when the
  // phase turned, and the rows the cursor left and entered. All rows before the first.
  std::uint32_t ChangedRows(const pc::VideoState& video, std::int64_t frame) const;
  // The text colours (bit c for colour c) that look different from those taken last.
  std::uint16_t ChangedColours(const pc::VideoState& video) const;
  // The frame as now shown.
  void Take(const pc::VideoState& video, std::int64_t frame);
  bool HasFrame() const { return taken_; }
  // The colours of the frame taken last.
  const std::array<pc::Pixel, 16>& ShownColours() const { return colours_; }

 private:
  bool taken_ = false;
  std::array<std::uint8_t, pc::kScreenBytes> text_{};
  std::array<std::array<std::uint8_t, 3>, 256> dac_{};
  std::array<std::uint8_t, 16> attribute_palette_{};
  std::array<std::uint8_t, pc::kFontBytes> font_{};
  bool blink_enabled_ = true;
  int cursor_column_ = 0, cursor_row_ = 0;
  int cursor_start_ = 0, cursor_end_ = 0;
  std::int64_t blink_phase_ = 0;
  std::array<pc::Pixel, 16> colours_{};
};

}  // namespace host
