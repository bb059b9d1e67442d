// The terminal front end's screen encoder: every frame of every kind the program makes, fed to a
// real terminal (libvterm) and read back cell by cell, in each colour mode and character set; and
// the bytes it costs, which a slow line pays for.
#include "frontends/terminal/screen_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/expected_screen.h"
#include "tests/vterm_screen.h"

namespace {

using test::Picture;
using test::VtermScreen;
using namespace tty;

// Frames in the blink phase on and off.
constexpr std::int64_t kBlinkOn = 0, kBlinkOff = 16;

const int kVga6[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// All 16 colours at level (0-63) of their full brightness, as a fade sets them.
void FadeTo(Picture& picture, int level) {
  for (int c = 0; c < 16; ++c)
    picture.SetColour(c, kVga6[c][0] * level / 63, kVga6[c][1] * level / 63,
                      kVga6[c][2] * level / 63);
}

std::string ModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::Palette:
      return "palette";
    case ColourMode::TrueColour:
      return "truecolor";
    case ColourMode::Colours256:
      return "256";
    case ColourMode::Colours16:
      return "16";
  }
  return "";
}

struct Case {
  ColourMode mode;
  Charset charset;
  int terminal_columns, terminal_rows;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return ModeName(info.param.mode) + (info.param.charset == Charset::Utf8 ? "_utf8" : "_cp437") +
         "_" + std::to_string(info.param.terminal_columns) + "x" +
         std::to_string(info.param.terminal_rows);
}

class EncoderThroughTerminal : public testing::TestWithParam<Case> {};

// Random frames of every kind the program makes (cells, runs of blanks, fades, blink, cursor,
// a new place in the terminal), each encoded against what the terminal holds and checked cell by
// cell in libvterm.
TEST_P(EncoderThroughTerminal, EveryFrameShowsAsThePcShowsIt) {
  const Case c = GetParam();
  EncoderOptions options;
  options.colours = c.mode;
  options.charset = c.charset;
  ScreenEncoder encoder(options);
  VtermScreen terminal(c.terminal_columns, c.terminal_rows, c.charset == Charset::Cp437);
  std::mt19937 random(1997);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

  Picture picture;
  for (int cell = 0; cell < kCells; ++cell)
    picture.Put(cell % 80, cell / 80, static_cast<std::uint8_t>(below(256)),
                static_cast<std::uint8_t>(below(256)));
  std::int64_t frame = kBlinkOn;
  int origin_column = (c.terminal_columns - pc::kColumns) / 2;
  int origin_row = (c.terminal_rows - pc::kRows) / 2;
  terminal.Feed(TerminalSetUp());
  terminal.Feed(encoder.Redraw(picture.Video(), frame, origin_column, origin_row));
  ASSERT_EQ(CompareScreen(terminal, picture.Video(), frame, options, origin_column, origin_row),
            "");

  for (int step = 0; step < 400; ++step) {
    const int kind = below(10);
    if (kind == 0) {
      for (int n = below(30); n > 0; --n)
        picture.Put(below(80), below(25), static_cast<std::uint8_t>(below(256)),
                    static_cast<std::uint8_t>(below(256)));
    } else if (kind == 1) {
      // A run of blanks in one background, as a cleared window leaves.
      const int row = below(25), first = below(80), length = 1 + below(80 - first);
      const auto attr = static_cast<std::uint8_t>(below(8) << 4 | below(16));
      for (int x = first; x < first + length; ++x) picture.Put(x, row, below(4) ? ' ' : 0, attr);
    } else if (kind == 2) {
      FadeTo(picture, below(64));
    } else if (kind == 3) {
      const int level = below(64);
      picture.SetColour(below(16), level, 63 - level, 16);
    } else if (kind == 4) {
      frame += 16;
    } else if (kind == 5) {
      if (below(3) == 0) {
        picture.HideCursor();
      } else {
        const int start = below(2) ? 13 : 0;
        picture.ShowCursor(below(80), below(25), start, start == 0 ? 15 : 14);
      }
    } else if (kind == 6 && below(10) == 0) {
      picture.Video().blink_enabled = !picture.Video().blink_enabled;
    } else if (kind == 7 && below(10) == 0) {
      origin_column = below(c.terminal_columns - pc::kColumns + 1);
      origin_row = below(c.terminal_rows - pc::kRows + 1);
      terminal.Feed(encoder.Redraw(picture.Video(), frame, origin_column, origin_row));
    } else if (kind == 8) {
      // One row's text changes, the rest stays: the common case of a menu or a pager.
      const int row = below(25);
      for (int x = below(40); x < 80; x += 1 + below(3))
        picture.Put(x, row, static_cast<std::uint8_t>('A' + below(26)), 0x1E);
    }
    terminal.Feed(encoder.Update(picture.Video(), frame));
    ASSERT_EQ(CompareScreen(terminal, picture.Video(), frame, options, origin_column, origin_row),
              "")
        << "after step " << step << " (kind " << kind << ")";
    ASSERT_EQ(CompareCursor(terminal, picture.Video(), frame, origin_column, origin_row), "")
        << "after step " << step << " (kind " << kind << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EncoderThroughTerminal,
                         testing::Values(Case{ColourMode::Palette, Charset::Utf8, 80, 25},
                                         Case{ColourMode::TrueColour, Charset::Utf8, 80, 25},
                                         Case{ColourMode::Colours256, Charset::Utf8, 80, 25},
                                         Case{ColourMode::Colours16, Charset::Utf8, 80, 25},
                                         Case{ColourMode::Palette, Charset::Cp437, 80, 25},
                                         Case{ColourMode::TrueColour, Charset::Cp437, 80, 25},
                                         Case{ColourMode::Palette, Charset::Utf8, 100, 31},
                                         Case{ColourMode::TrueColour, Charset::Utf8, 97, 40}),
                         CaseName);

// The sequences of a frame that match a pattern, each as it stands.
std::vector<std::string> Sequences(const std::string& bytes, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), expression);
       it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

EncoderOptions Plain(ColourMode mode) {
  EncoderOptions options;
  options.colours = mode;
  options.synchronized_output = false;
  return options;
}

TEST(Encoder, APaletteFadeSendsOnlyTheChangedColours) {
  ScreenEncoder encoder({ColourMode::Palette});
  Picture picture;
  picture.Fill('x', 0x17);
  for (int x = 0; x < 80; ++x) picture.Put(x, 3, 'y', 0x3E);
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  const std::string osc = "\x1B\\]4;[0-9]+;rgb:[0-9a-f/]+\x1B\\\\";
  for (int level = 62; level >= 0; --level) {
    Picture before = picture;
    FadeTo(picture, level);
    const std::string bytes = encoder.Update(picture.Video(), kBlinkOn);
    // Nothing but OSC 4, one for each colour that looks different now.
    EXPECT_EQ(std::regex_replace(bytes, std::regex(osc), ""), "") << "level " << level;
    std::size_t changed = 0;
    for (int c = 0; c < 16; ++c)
      changed += test::ColourOf(picture.Video(), c) != test::ColourOf(before.Video(), c);
    EXPECT_EQ(Sequences(bytes, osc).size(), changed) << "level " << level;
  }
}

TEST(Encoder, ThePulseIsOneShortSequenceAFrameInPaletteMode) {
  ScreenEncoder encoder({ColourMode::Palette});
  Picture picture;
  for (int x = 20; x < 55; ++x) picture.Put(x, 10, 'M', 0x30);
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.SetColour(3, 0, 20, 20);
  // PC colour 3 is the terminal's 6; 20 of 63 is 51h of FFh.
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B]4;6;rgb:00/51/51\x1B\\");
}

TEST(Encoder, TrueColourRedrawsOnlyTheCellsOfTheChangedColour) {
  ScreenEncoder encoder({ColourMode::TrueColour});
  Picture picture;
  picture.Fill('.', 0x07);
  for (int x = 20; x < 55; ++x) picture.Put(x, 10, 'M', 0x30);  // the bar: black on colour 3
  picture.Put(5, 20, 'c', 0x03);                                // one glyph in colour 3
  picture.Put(6, 20, ' ', 0x03);                                // a blank: colour 3 not shown
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.SetColour(3, 0, 20, 20);
  const std::string bytes = encoder.Update(picture.Video(), kBlinkOn);
  // Two places: the bar on row 11 and the glyph on row 21; the blank is left alone.
  const std::vector<std::string> moves = Sequences(bytes, "\x1B\\[[0-9;]*H");
  ASSERT_EQ(moves.size(), 2u) << bytes;
  EXPECT_EQ(moves[0], "\x1B[11;21H");
  EXPECT_EQ(moves[1], "\x1B[21;6H");
  EXPECT_NE(bytes.find("\x1B[38;2;0;0;0;48;2;0;81;81m" + std::string(35, 'M')), std::string::npos)
      << bytes;
  EXPECT_EQ(bytes.find('.'), std::string::npos);
}

TEST(Encoder, AnUnchangedFrameSendsNothingAndOneCellLittle) {
  ScreenEncoder encoder({ColourMode::Palette});
  Picture picture;
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "");
  picture.Put(40, 12, 'Z', 0x07);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn),
            "\x1B[?2026h\x1B[13;41H\x1B[37mZ\x1B[?2026l");
  // The pen is known now: the next glyph in the same colours needs no SGR.
  picture.Put(42, 12, 'Z', 0x07);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[?2026h\x1B[CZ\x1B[?2026l");
}

TEST(Encoder, GapsAreWrittenThroughWhenThatIsShorter) {
  ScreenEncoder encoder(Plain(ColourMode::Palette));
  Picture picture;
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.Put(10, 5, 'a', 0x07);
  picture.Put(12, 5, 'b', 0x07);  // one unchanged cell between: a space costs less than a move
  picture.Put(60, 5, 'c', 0x07);  // far away: a move
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[6;11H\x1B[37ma b\x1B[47Cc");
}

TEST(Encoder, LongBlankRunsAreErased) {
  ScreenEncoder encoder(Plain(ColourMode::Palette));
  Picture picture;
  picture.Fill('#', 0x07);
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  for (int x = 0; x < 80; ++x) picture.Put(x, 7, ' ', 0x10);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[8H\x1B[44m\x1B[80X");
  // For a terminal that erases in its own background: spaces.
  EncoderOptions options = Plain(ColourMode::Palette);
  options.erase_in_background = false;
  ScreenEncoder spaces(options);
  spaces.Redraw(picture.Video(), kBlinkOn, 0, 0);
  for (int x = 0; x < 80; ++x) picture.Put(x, 7, ' ', 0x20);
  EXPECT_EQ(spaces.Update(picture.Video(), kBlinkOn), "\x1B[8H\x1B[42m" + std::string(80, ' '));
}

TEST(Encoder, BlinkingTextIsDrawnInItsBackgroundWhileBlinkIsOff) {
  ScreenEncoder encoder(Plain(ColourMode::Palette));
  Picture picture;
  picture.Put(0, 0, 'B', 0x9E);  // yellow on blue, blinking
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  // Blue on blue (ANSI 4), no SGR 5: the terminal's own blink keeps other time.
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOff), "\x1B[H\x1B[34;44mB");
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[H\x1B[93mB");
  // Without blink, bit 7 is a bright background: light blue, ANSI 12.
  picture.Video().blink_enabled = false;
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[H\x1B[104mB");
}

TEST(Encoder, CursorShapeVisibilityAndBlink) {
  ScreenEncoder encoder(Plain(ColourMode::Palette));
  Picture picture;
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.ShowCursor(9, 4, 13, 14);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[4 q\x1B[5;10H\x1B[?25h");
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOff), "\x1B[?25l");
  picture.ShowCursor(9, 4, 0, 15);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[2 q\x1B[?25h");  // it stayed there
  // A change of cells hides the cursor while they are written.
  picture.Put(0, 0, 'X', 0x07);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn),
            "\x1B[?25l\x1B[H\x1B[37mX\x1B[5;10H\x1B[?25h");
  picture.HideCursor();
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[?25l");
}

TEST(Encoder, TheLinuxConsoleSetsItsTableInVgaOrder) {
  EncoderOptions options{ColourMode::Palette};
  options.family = TerminalFamily::LinuxConsole;
  ScreenEncoder encoder(options);
  Picture picture;
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.SetColour(1, 4, 13, 21);    // 10 35 55
  picture.SetColour(14, 42, 51, 59);  // aa ce ef
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B]P1103555\x1B]Peaaceef");
  picture.ShowCursor(0, 0, 13, 14);
  EXPECT_EQ(encoder.Update(picture.Video(), kBlinkOn), "\x1B[?2c\x1B[H\x1B[?25h");
  EXPECT_NE(TerminalGiveBack(TerminalFamily::LinuxConsole).find("\x1B]R"), std::string::npos);
}

TEST(Encoder, Nearest256IsTheNearestOfAll240) {
  std::mt19937 random(56000);
  for (int n = 0; n < 20000; ++n) {
    const Rgb colour = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                        static_cast<std::uint8_t>(random())};
    auto distance = [&](int index) {
      const Rgb other = Xterm256Colour(index);
      return (colour.r - other.r) * (colour.r - other.r) +
             (colour.g - other.g) * (colour.g - other.g) +
             (colour.b - other.b) * (colour.b - other.b);
    };
    int best = 16;
    for (int index = 17; index < 256; ++index)
      if (distance(index) < distance(best)) best = index;
    ASSERT_EQ(distance(Nearest256(colour)), distance(best))
        << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
  }
}

TEST(Encoder, NearestColours) {
  EXPECT_EQ(Nearest256({0, 0, 0}), 16);
  EXPECT_EQ(Nearest256({0xFF, 0xFF, 0xFF}), 231);
  EXPECT_EQ(Nearest256({0x5F, 0x87, 0xAF}), 16 + 36 * 1 + 6 * 2 + 3);
  EXPECT_EQ(Nearest256({0x80, 0x80, 0x80}), 244);  // grey 8 + 10 * 12
  EXPECT_EQ(Nearest256({0x0A, 0x0A, 0x0A}), 232);
  EXPECT_EQ(Xterm256Colour(244), (Rgb{0x80, 0x80, 0x80}));
  for (int c = 0; c < 16; ++c) EXPECT_EQ(NearestVgaColour(kVgaColours[c]), c);
  EXPECT_EQ(NearestVgaColour({0x60, 0x30, 0x00}), 6);  // a darkened brown stays brown
  // The PC's order against ANSI's: blue and red, cyan and brown change places.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(AnsiOfPc(c), ansi[c]);
  // The machine's own colour table after a mode set is the VGA's.
  const Picture picture;
  for (int c = 0; c < 16; ++c) EXPECT_EQ(test::ColourOf(picture.Video(), c), kVgaColours[c]) << c;
}

TEST(Encoder, GlyphsOfTheControlCodes) {
  EXPECT_EQ(GlyphBytes(1, Charset::Utf8), "\u263A");
  EXPECT_EQ(GlyphBytes(0x1B, Charset::Utf8), "\u2190");
  EXPECT_EQ(GlyphBytes(0x7F, Charset::Utf8), "\u2302");
  EXPECT_EQ(GlyphBytes(0, Charset::Utf8), " ");
  EXPECT_EQ(GlyphBytes(0xB0, Charset::Cp437), "\xB0");
  // In code page 437 no code becomes a control a terminal would act on.
  for (int code = 0; code < 256; ++code) {
    const std::string bytes = GlyphBytes(static_cast<std::uint8_t>(code), Charset::Cp437);
    ASSERT_EQ(bytes.size(), 1u);
    const auto b = static_cast<unsigned char>(bytes[0]);
    EXPECT_TRUE(b >= 0x20 ||
                (b != 0 && b != 5 && (b < 7 || b > 15) && b != 24 && b != 26 && b != 27))
        << code;
    EXPECT_NE(b, 0x7F) << code;
  }
}

TEST(TerminalBytes, TheGiveBackLeavesTheTerminalAsItWas) {
  VtermScreen terminal(80, 25);
  terminal.Feed("before");
  terminal.Feed(TerminalSetUp());
  EXPECT_TRUE(terminal.AltScreen());
  EXPECT_FALSE(terminal.CursorVisible());
  ScreenEncoder encoder({ColourMode::Palette});
  Picture picture;
  picture.Fill('x', 0x1E);
  picture.SetColour(1, 10, 20, 30);
  picture.ShowCursor(0, 0, 0, 15);
  terminal.Feed(encoder.Redraw(picture.Video(), kBlinkOn, 0, 0));
  EXPECT_NE(terminal.PaletteColour(4), terminal.InitialPaletteColour(4));
  // Cut short in the middle of a sequence, as a run that ends at any moment may be.
  terminal.Feed("\x1B[38;2;1");
  terminal.Feed(TerminalGiveBack(TerminalFamily::Xterm));
  EXPECT_FALSE(terminal.AltScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(terminal.PaletteResets(), 1);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(terminal.PaletteColour(i), terminal.InitialPaletteColour(i));
  EXPECT_EQ(terminal.RowText(0).substr(0, 6), "before");
  // Autowrap is on again: the 81st character goes to the next row.
  terminal.Feed("\x1B[3H" + std::string(81, 'w'));
  EXPECT_EQ(terminal.RowText(3)[0], 'w');
}

TEST(TerminalBytes, TheTooSmallMessageSaysBothSizes) {
  VtermScreen terminal(60, 20);
  terminal.Feed(TooSmallMessage(60, 20));
  EXPECT_EQ(terminal.RowText(0).substr(0, 30), "zem needs a terminal of 80x25.");
  EXPECT_EQ(terminal.RowText(1).substr(0, 18), "This one is 60x20.");
}

TEST(TerminalBytes, ClosingLinesKeepTheirGlyphsAndColours) {
  Picture picture;
  const std::string first = "Thanks for watching \x03";
  for (std::size_t i = 0; i < first.size(); ++i)
    picture.Put(static_cast<int>(i), 0, static_cast<std::uint8_t>(first[i]), 0x0E);
  picture.Put(0, 1, 0xDB, 0x1C);
  VtermScreen terminal(80, 25);
  terminal.Feed(ClosingLines(picture.Video(), 0, 2, {ColourMode::Palette}));
  EXPECT_EQ(terminal.RowText(0).substr(0, 23), "Thanks for watching \u2665");
  EXPECT_EQ(terminal.CellAt(0, 0).fg_index, 11);  // yellow
  EXPECT_TRUE(terminal.CellAt(0, 0).bg_default);  // black shows as the terminal's own
  EXPECT_EQ(terminal.CellAt(0, 1).bg_index, 4);   // blue
  EXPECT_EQ(terminal.CellAt(0, 1).fg_index, 9);   // light red
  EXPECT_EQ(terminal.CursorRow(), 2);
  EXPECT_EQ(terminal.CursorColumn(), 0);
  EXPECT_EQ(terminal.RowText(2), std::string(80, ' '));
}

}  // namespace
