// The renderer: one pure function from the machine's picture to 720x400 pixels, shared by the
// window, screenshots and tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/machine.h"

namespace pc {

inline constexpr int kFrameWidth = 720;
inline constexpr int kFrameHeight = 400;
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
// Blinking text and the cursor change phase every 16 frames, a 32-frame period.
inline constexpr std::int64_t kBlinkHalfPeriodFrames = 16;

// Pixels are 0xAARRGGBB, row by row.
using Pixel = std::uint32_t;

// Draws the picture as it is scanned out in the given frame (the frame number sets the blink
// phase) into pixels, which holds kFrameWidth * kFrameHeight entries.
void RenderFrame(const VideoState& video, std::int64_t frame, std::span<Pixel> pixels);
// The same for text rows [first_row, end_row) only; the other rows' pixels are left as they are.
void RenderRows(const VideoState& video, std::int64_t frame, int first_row, int end_row,
                std::span<Pixel> pixels);
// The 16 text colours as they show through the attribute palette and the colour table.
std::array<Pixel, 16> TextColours(const VideoState& video);

// A 6-bit DAC component as an 8-bit level.
constexpr std::uint8_t DacToByte(std::uint8_t c) {
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}

}  // namespace pc
