/*
 * Puts characters, colours and cursor settings into a machine, renders its video state and
 * compares single pixels. Put writes a cell to video memory and At reads the pixel buffer, so a
 * change becomes visible to At only after another Render. Cells are 9 pixels wide and 16 high,
 * which places the top left pixel of a cell at 9 times its column and 16 times its row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/render.h"
#include "tests/support.h"

namespace {

using pc::Pixel;

class RenderTest : public ::testing::Test {
 protected:
  RenderTest() : machine(test::QuietConfig()), pixels(pc::kFrameWidth * pc::kFrameHeight) {}
  void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    // A cell takes two bytes, the character and then its attribute, in rows of 80 cells: column 5
    // of row 3 is at offset 2 * (3 * 80 + 5) = 490.
    std::uint8_t* cell =
        machine.Memory(0xB800, static_cast<std::uint16_t>(2 * (row * 80 + column)));
    cell[0] = ch;
    cell[1] = attr;
  }
  Pixel At(int x, int y) const { return pixels[y * pc::kFrameWidth + x]; }
  // The frame number sets only the blink phase here; the picture comes from the machine's current
  // state.
  void Render(std::int64_t frame = 0) { pc::RenderFrame(machine.Video(), frame, pixels); }
  pc::Machine machine;
  std::vector<Pixel> pixels;
};

// Pixels are opaque alpha, red, green, blue from the top byte down. A DAC level of 42 becomes AAh
// and 21 becomes 55h.
constexpr Pixel kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kBlue = 0xFF0000AA;
constexpr Pixel kBrown = 0xFFAA5500, kDarkGrey = 0xFF555555;

TEST(RenderLevels, SixBitComponentsScaleToEightBits) {
  EXPECT_EQ(pc::DacToByte(0), 0);
  EXPECT_EQ(pc::DacToByte(21), 85);
  EXPECT_EQ(pc::DacToByte(42), 170);
  // Full level must reach 255, where a plain multiplication by 4 would stop at 252. Scaling by
  // 255/63 gives exactly 85 for 21 and 170 for 42.
  EXPECT_EQ(pc::DacToByte(63), 255);
  EXPECT_EQ(pc::DacToByte(1), 4);
}

TEST_F(RenderTest, CellsShowTheirColoursThroughTheAttributePalette) {
  Put(0, 0, 0xDB, 0x06);  // full block in colour 6, which shows DAC entry 20
  Put(1, 0, ' ', 0x10);
  Put(2, 0, 0xDB, 0x08);
  Render();
  EXPECT_EQ(At(0, 0), kBrown);
  EXPECT_EQ(At(8, 15), kBrown);  // block characters fill the ninth column
  EXPECT_EQ(At(9, 0), kBlue);
  EXPECT_EQ(At(18, 0), kDarkGrey);
  // Changing the colour table changes every cell of that colour, not the screen.
  machine.Out(0x3C8, 20);
  // The entry number went to port 3C8h; three writes to 3C9h then supply its red, green and blue.
  for (int i = 0; i < 3; ++i) machine.Out(0x3C9, 63);
  Render();
  EXPECT_EQ(At(3, 3), kWhite);
}

TEST_F(RenderTest, NinthColumnRepeatsOnlyForTheLineGraphicsCodes) {
  Put(0, 0, 0xC4, 0x07);  // horizontal line: joins its neighbour
  Put(1, 0, '_', 0x07);   // underscore (bit 0 set on its line, but not a graphics code)
  Render();
  EXPECT_NE(At(8, 7) & 0xFFFFFF, 0u) << "the line runs on into the ninth column";
  // The search down one pixel column finds the underscore's scan line, so the test does not depend
  // on where the font draws it.
  int underline = -1;
  for (int y = 0; y < 16; ++y)
    if (At(9 + 3, y) != kBlack) underline = y;
  ASSERT_GE(underline, 0);
  EXPECT_EQ(At(9 + 8, underline), kBlack);
}

TEST_F(RenderTest, BlinkingCellsShowTheirBackgroundEverySixteenFrames) {
  Put(0, 0, 0xDB, 0x9E);  // blinking yellow on blue
  Render(0);
  EXPECT_EQ(At(2, 2), 0xFFFFFF55);
  Render(16);
  EXPECT_EQ(At(2, 2), kBlue);
  Render(32);
  EXPECT_EQ(At(2, 2), 0xFFFFFF55);
}

TEST_F(RenderTest, CursorFillsItsScanLinesInTheForegroundWhileOn) {
  Put(5, 3, ' ', 0x0C);
  pc::VideoRegs at;
  at.ah = 0x02;
  at.dl = 5;
  at.dh = 3;
  machine.CallVideoBios(at);
  pc::VideoRegs shape;
  shape.ah = 0x01;
  shape.ch = 12;
  shape.cl = 13;
  machine.CallVideoBios(shape);
  Render(0);
  int x = 5 * 9, y = 3 * 16;
  EXPECT_EQ(At(x, y + 11), kBlack);
  EXPECT_EQ(At(x, y + 12), 0xFFFF5555);
  EXPECT_EQ(At(x + 8, y + 13), 0xFFFF5555);
  EXPECT_EQ(At(x, y + 14), kBlack);
  Render(16);
  EXPECT_EQ(At(x, y + 12), kBlack);
  // Bit 5 of the start line hides the cursor. Frame 0 is in the visible phase, so black here is
  // due to that bit and not to blinking.
  shape.ch = 0x20 | 12;
  machine.CallVideoBios(shape);
  Render(0);
  EXPECT_EQ(At(x, y + 12), kBlack);
}

TEST_F(RenderTest, RowsRenderAloneAsInTheWholeFrame) {
  for (int column = 0; column < 80; ++column)
    Put(column, 3, static_cast<std::uint8_t>(0xB0 + column % 40), 0x4E);
  Render();
  // The filler value marks pixels that were not drawn. Rows 3 to 4 means row 3 alone, the end
  // being exclusive, so the filler must survive everywhere else.
  std::vector<Pixel> rows(pixels.size(), 0x12345678);
  pc::RenderRows(machine.Video(), 0, 3, 4, rows);
  // A step of 7 shares no factor with the cell width of 9, so the samples still fall on all nine
  // pixel columns of a cell.
  for (int y = 0; y < pc::kFrameHeight; ++y)
    for (int x = 0; x < pc::kFrameWidth; x += 7) {
      Pixel want = y / 16 == 3 ? At(x, y) : 0x12345678;
      ASSERT_EQ(rows[y * pc::kFrameWidth + x], want) << x << "," << y;
    }
}

}  // namespace
