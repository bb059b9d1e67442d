// What a terminal must show of the PC's picture once the terminal front end has drawn it: each
// code's glyph (code page 437 as Unicode, or the byte a board's terminal shows as that glyph), and
// each cell's colours as the colour table shows them, in the form the colour mode sends them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frontends/host/screen_encoder.h"
#include "pc/machine.h"
#include "tests/vterm_screen.h"

namespace test {

// A picture of the PC's screen for tests of what a terminal shows: the cells, and the colour
// table, attribute palette and font of text mode 3 as after a mode set.
class Picture {
 public:
  Picture();
  Picture(const Picture& other);
  Picture& operator=(const Picture& other);
  // From a machine's picture.
  explicit Picture(const pc::VideoState& video);

  const pc::VideoState& Video() const { return video_; }
  pc::VideoState& Video() { return video_; }
  void Put(int column, int row, std::uint8_t code, std::uint8_t attr);
  void Fill(std::uint8_t code, std::uint8_t attr);
  // Text colour c shows the 6-bit red, green and blue.
  void SetColour(int c, int red, int green, int blue);
  // The cursor in the scan lines start to end of the cell (0-based), or none.
  void ShowCursor(int column, int row, int start, int end);
  void HideCursor();

 private:
  std::array<std::uint8_t, pc::kScreenBytes> text_{};
  pc::VideoState video_;
};

// The colour text colour c shows, as the VGA makes 8 bits of its 6-bit components.
host::Rgb ColourOf(const pc::VideoState& video, int c);

// The character a terminal shows for a code in the charset.
char32_t ExpectedCharacter(std::uint8_t code, host::Charset charset);

// "" when the terminal's cell shows the PC's cell in the frame, else what differs.
std::string CompareCell(const VtermScreen::Cell& shown, const pc::VideoState& video,
                        std::int64_t frame, int cell, const host::EncoderOptions& options);

// "" when the terminal shows the frame's picture with its corner at (origin_column, origin_row),
// else the first cell that differs and how. Cells outside the picture must be blank in the
// terminal's own colours.
std::string CompareScreen(const VtermScreen& terminal, const pc::VideoState& video,
                          std::int64_t frame, const host::EncoderOptions& options,
                          int origin_column = 0, int origin_row = 0);

// "" when the cursor shows as the PC's does in the frame.
std::string CompareCursor(const VtermScreen& terminal, const pc::VideoState& video,
                          std::int64_t frame, int origin_column = 0, int origin_row = 0);

}  // namespace test
