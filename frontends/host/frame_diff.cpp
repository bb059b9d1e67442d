#include "frontends/host/frame_diff.h"

#include <algorithm>
#include <cstring>

namespace host {

std::int64_t ShownBlinkPhase(const pc::VideoState& video, std::int64_t frame) {
  const std::int64_t phase = frame / pc::kBlinkHalfPeriodFrames % 2;
  if (!video.CursorHidden()) return phase;
  if (video.blink_enabled)
    for (int i = 1; i < pc::kScreenBytes; i += 2)
      if ((video.text[i] & 0x80) != 0) return phase;
  return kNoBlinkShown;
}

bool FrameDiff::Changed(const pc::VideoState& video, std::int64_t frame) const {
  return !taken_ || ShownBlinkPhase(video, frame) != blink_phase_ ||
         blink_enabled_ != video.blink_enabled || cursor_column_ != video.cursor_column ||
         cursor_row_ != video.cursor_row || cursor_start_ != video.cursor_start ||
         cursor_end_ != video.cursor_end ||
         std::memcmp(text_.data(), video.text, text_.size()) != 0 || dac_ != video.dac ||
         attribute_palette_ != video.attribute_palette || font_ != video.font;
}

std::uint16_t FrameDiff::ChangedColours(const pc::VideoState& video) const {
  const std::array<pc::Pixel, 16> colours = pc::TextColours(video);
  std::uint16_t changed = 0;
  for (int c = 0; c < 16; ++c)
    if (!taken_ || colours[c] != colours_[c]) changed |= static_cast<std::uint16_t>(1u << c);
  return changed;
}

std::uint32_t FrameDiff::ChangedRows(const pc::VideoState& video, std::int64_t frame) const {
  if (!taken_ || font_ != video.font || attribute_palette_ != video.attribute_palette ||
      blink_enabled_ != video.blink_enabled)
    return kAllRows;
  const std::uint16_t changed_colours = ChangedColours(video);
  const bool phase_turned = ShownBlinkPhase(video, frame) != blink_phase_;
  std::uint32_t rows = 0;
  for (int row = 0; row < pc::kRows; ++row) {
    const std::uint8_t* now = video.text + 2 * row * pc::kColumns;
    const std::uint8_t* before = text_.data() + 2 * row * pc::kColumns;
    bool dirty = std::memcmp(now, before, 2 * pc::kColumns) != 0;
    for (int column = 0; column < pc::kColumns && !dirty; ++column) {
      const std::uint8_t ch = now[2 * column], attr = now[2 * column + 1];
      const int background = video.blink_enabled ? (attr >> 4) & 7 : attr >> 4;
      const bool blinks = video.blink_enabled && (attr & 0x80) != 0;
      const bool glyph_shows =
          std::any_of(&video.font[ch * 16], &video.font[ch * 16 + 16], [](auto b) { return b; });
      dirty = (changed_colours >> background & 1) ||
              (glyph_shows && (changed_colours >> (attr & 15) & 1)) || (blinks && phase_turned);
    }
    if (dirty) rows |= 1u << row;
  }
  // The cursor is drawn in its cell's foreground colour, over a glyph or none.
  if (!video.CursorHidden() && video.cursor_row >= 0 && video.cursor_row < pc::kRows &&
      video.cursor_column >= 0 && video.cursor_column < pc::kColumns) {
    const std::uint8_t attr =
        video.text[2 * (video.cursor_row * pc::kColumns + video.cursor_column) + 1];
    if (changed_colours >> (attr & 15) & 1) rows |= 1u << video.cursor_row;
  }
  const bool cursor_moved = cursor_column_ != video.cursor_column ||
                            cursor_row_ != video.cursor_row ||
                            cursor_start_ != video.cursor_start || cursor_end_ != video.cursor_end;
  if (cursor_moved || phase_turned) {
    rows |= 1u << cursor_row_;
    rows |= 1u << video.cursor_row;
  }
  return rows;
}

void FrameDiff::Take(const pc::VideoState& video, std::int64_t frame) {
  taken_ = true;
  std::memcpy(text_.data(), video.text, text_.size());
  dac_ = video.dac;
  attribute_palette_ = video.attribute_palette;
  font_ = video.font;
  blink_enabled_ = video.blink_enabled;
  cursor_column_ = video.cursor_column;
  cursor_row_ = video.cursor_row;
  cursor_start_ = video.cursor_start;
  cursor_end_ = video.cursor_end;
  blink_phase_ = ShownBlinkPhase(video, frame);
  colours_ = pc::TextColours(video);
}

}  // namespace host
