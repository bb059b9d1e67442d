#include "tests/expected_screen.h"

#include <cstdio>
#include <cstring>

#include "pc/cp437.h"

namespace test {

namespace {

using host::Charset;
using host::ColourMode;

std::string Describe(Rgb rgb) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
  return text;
}

bool IsBlank(std::uint8_t code) {
  return code == 0 || code == 0x20 || code == 0xFF;
}

bool BlinkOn(std::int64_t frame) {
  return frame / 16 % 2 == 0;
}

// "" when the terminal's colour (index and RGB) is what the mode makes of colour c.
std::string CompareColour(bool background, int index, Rgb rgb, const pc::VideoState& video, int c,
                          ColourMode mode) {
  const Rgb want = ColourOf(video, c);
  const std::string what = background ? "background" : "foreground";
  switch (mode) {
    case ColourMode::Palette:
      if (index != host::AnsiOfPc(c))
        return what + " number " + std::to_string(index) + ", want " +
               std::to_string(host::AnsiOfPc(c));
      if (rgb != want) return what + " " + Describe(rgb) + ", want " + Describe(want);
      return "";
    case ColourMode::TrueColour:
      if (index != -1 || rgb != want)
        return what + " " + Describe(rgb) + " (number " + std::to_string(index) + "), want " +
               Describe(want);
      return "";
    case ColourMode::Colours256:
      if (index != host::Nearest256(want))
        return what + " number " + std::to_string(index) + ", want " +
               std::to_string(host::Nearest256(want));
      return "";
    case ColourMode::Colours16:
      if (index != host::AnsiOfPc(host::NearestVgaColour(want)))
        return what + " number " + std::to_string(index) + ", want " +
               std::to_string(host::AnsiOfPc(host::NearestVgaColour(want)));
      return "";
  }
  return "";
}

}  // namespace

Picture::Picture() {
  // The colour table, attribute palette and font a mode set leaves.
  const pc::Machine machine;
  video_ = machine.Video();
  video_.text = text_.data();
  Fill(' ', 0x07);
  HideCursor();
}

Picture::Picture(const Picture& other) : text_(other.text_), video_(other.video_) {
  video_.text = text_.data();
}

Picture& Picture::operator=(const Picture& other) {
  text_ = other.text_;
  video_ = other.video_;
  video_.text = text_.data();
  return *this;
}

Picture::Picture(const pc::VideoState& video) : video_(video) {
  std::memcpy(text_.data(), video.text, text_.size());
  video_.text = text_.data();
}

void Picture::Put(int column, int row, std::uint8_t code, std::uint8_t attr) {
  text_[2 * (row * pc::kColumns + column)] = code;
  text_[2 * (row * pc::kColumns + column) + 1] = attr;
}

void Picture::Fill(std::uint8_t code, std::uint8_t attr) {
  for (int cell = 0; cell < pc::kColumns * pc::kRows; ++cell) {
    text_[2 * cell] = code;
    text_[2 * cell + 1] = attr;
  }
}

void Picture::SetColour(int c, int red, int green, int blue) {
  video_.dac[video_.attribute_palette[c]] = {static_cast<std::uint8_t>(red),
                                             static_cast<std::uint8_t>(green),
                                             static_cast<std::uint8_t>(blue)};
}

void Picture::ShowCursor(int column, int row, int start, int end) {
  video_.cursor_column = column;
  video_.cursor_row = row;
  video_.cursor_start = start;
  video_.cursor_end = end;
}

void Picture::HideCursor() {
  video_.cursor_start = 0x20;
  video_.cursor_end = 0;
}

Rgb ColourOf(const pc::VideoState& video, int c) {
  const auto& entry = video.dac[video.attribute_palette[c]];
  auto byte = [](std::uint8_t six_bits) {
    return static_cast<std::uint8_t>((six_bits * 255 + 31) / 63);
  };
  return {byte(entry[0]), byte(entry[1]), byte(entry[2])};
}

char32_t ExpectedCharacter(std::uint8_t code, Charset charset) {
  if (charset == Charset::Utf8) return pc::kCp437ToUnicode[code];
  return pc::kCp437ToUnicode[static_cast<std::uint8_t>(host::GlyphBytes(code, charset)[0])];
}

std::string CompareCell(const VtermScreen::Cell& shown, const pc::VideoState& video,
                        std::int64_t frame, int cell, const host::EncoderOptions& options) {
  const std::uint8_t code = video.text[2 * cell], attr = video.text[2 * cell + 1];
  const char32_t character = ExpectedCharacter(code, options.charset);
  if (shown.character != character) {
    char text[64];
    std::snprintf(text, sizeof text, "character U+%04X, want U+%04X (code %d)",
                  static_cast<unsigned>(shown.character), static_cast<unsigned>(character), code);
    return text;
  }
  if (shown.blink || shown.reverse) return "blink or reverse set";
  const int background = video.blink_enabled ? attr >> 4 & 7 : attr >> 4;
  int foreground = attr & 15;
  if (video.blink_enabled && (attr & 0x80) && !BlinkOn(frame)) foreground = background;
  std::string difference =
      CompareColour(true, shown.bg_index, shown.bg, video, background, options.colours);
  if (difference.empty() && !IsBlank(code))
    difference = CompareColour(false, shown.fg_index, shown.fg, video, foreground, options.colours);
  return difference;
}

std::string CompareScreen(const VtermScreen& terminal, const pc::VideoState& video,
                          std::int64_t frame, const host::EncoderOptions& options,
                          int origin_column, int origin_row) {
  for (int row = 0; row < terminal.Rows(); ++row) {
    for (int column = 0; column < terminal.Columns(); ++column) {
      const VtermScreen::Cell shown = terminal.CellAt(column, row);
      const int x = column - origin_column, y = row - origin_row;
      std::string difference;
      if (x < 0 || x >= pc::kColumns || y < 0 || y >= pc::kRows) {
        if (shown.character != U' ' || !shown.bg_default) difference = "the margin is drawn on";
      } else {
        difference = CompareCell(shown, video, frame, y * pc::kColumns + x, options);
      }
      if (!difference.empty())
        return "terminal column " + std::to_string(column + 1) + " row " + std::to_string(row + 1) +
               ": " + difference;
    }
  }
  return "";
}

std::string CompareCursor(const VtermScreen& terminal, const pc::VideoState& video,
                          std::int64_t frame, int origin_column, int origin_row) {
  const bool visible = !video.CursorHidden() && BlinkOn(frame);
  if (terminal.CursorVisible() != visible)
    return std::string("cursor ") + (terminal.CursorVisible() ? "shown" : "hidden") + ", want " +
           (visible ? "shown" : "hidden");
  if (!visible) return "";
  if (terminal.CursorColumn() != origin_column + video.cursor_column ||
      terminal.CursorRow() != origin_row + video.cursor_row)
    return "cursor at column " + std::to_string(terminal.CursorColumn() + 1) + " row " +
           std::to_string(terminal.CursorRow() + 1);
  const bool tall = video.cursor_end - video.cursor_start + 1 >= 8;
  const int shape = tall ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
  if (terminal.CursorShape() != shape)
    return "cursor shape " + std::to_string(terminal.CursorShape());
  if (terminal.CursorBlinks()) return "the terminal blinks the cursor itself";
  return "";
}

}  // namespace test
