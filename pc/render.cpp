/*
 * Turns text cells into pixels the way the VGA scans them out. RenderFrame hands every row to
 * RenderRows, which resolves the 16 colours once and then draws cell by cell from the font. The
 * picture depends on the arguments alone, the frame number included.
 */
#include "pc/render.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pc {

namespace {

// With line graphics on, the VGA repeats the eighth pixel column into the ninth for C0h-DFh, so
// that box and block characters join across cells.
bool RepeatsEighthColumn(std::uint8_t ch) {
  return ch >= 0xC0 && ch <= 0xDF;
}

}  // namespace

std::array<Pixel, 16> TextColours(const VideoState& video) {
  std::array<Pixel, 16> colours{};
  for (int c = 0; c < 16; ++c) {
    const auto& rgb = video.dac[video.attribute_palette[c]];
    colours[c] = 0xFF000000u | DacToByte(rgb[0]) << 16 | DacToByte(rgb[1]) << 8 | DacToByte(rgb[2]);
  }
  return colours;
}

void RenderFrame(const VideoState& video, std::int64_t frame, std::span<Pixel> pixels) {
  RenderRows(video, frame, 0, kRows, pixels);
}

void RenderRows(const VideoState& video, std::int64_t frame, int first_row, int end_row,
                std::span<Pixel> pixels) {
  const std::array<Pixel, 16> colours = TextColours(video);
  const bool blink_visible = (frame / kBlinkHalfPeriodFrames) % 2 == 0;
  const bool cursor_shown = !video.CursorHidden() && blink_visible;
  for (int row = std::max(first_row, 0); row < std::min(end_row, kRows); ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t* cell = video.text + 2 * (row * kColumns + column);
      std::uint8_t ch = cell[0], attr = cell[1];
      int foreground = attr & 0x0F;
      // With blinking off, bit 7 joins the background, giving 16 background colours instead of 8.
      int background = video.blink_enabled ? (attr >> 4) & 0x07 : attr >> 4;
      // In the hidden phase the glyph is painted in its background colour, so the cell stays
      // filled. Frames 0 to 15 show it, 16 to 31 hide it.
      if (video.blink_enabled && (attr & 0x80) && !blink_visible) foreground = background;
      Pixel fg = colours[foreground], bg = colours[background];
      const std::uint8_t* glyph = &video.font[ch * 16];
      bool repeat = RepeatsEighthColumn(ch);
      bool cursor_here = cursor_shown && row == video.cursor_row && column == video.cursor_column;
      for (int line = 0; line < kCellHeight; ++line) {
        std::uint8_t bits = glyph[line];
        bool cursor_line = cursor_here && line >= video.cursor_start && line <= video.cursor_end;
        if (cursor_line) bits = 0xFF;
        Pixel* out = &pixels[(row * kCellHeight + line) * kFrameWidth + column * kCellWidth];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
        out[8] = cursor_line || (repeat && (bits & 1)) ? fg : bg;
      }
    }
  }
}

}  // namespace pc
