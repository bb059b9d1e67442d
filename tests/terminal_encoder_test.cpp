// The terminal front end's screen encoder: every frame of every kind the program makes, fed to a
// real terminal (libvterm) and read back cell by cell, in each colour mode and character set; and
// the bytes it costs, which a slow line pays for.
#include "frontends/host/screen_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/expected_screen.h"
#include "tests/terminal_support.h"
#include "tests/vterm_screen.h"

namespace {

using test::Picture;
using test::VtermScreen;
using namespace host;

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
  EXPECT_EQ(GlyphBytes(0x82, Charset::Cp437), "e");     // é
  EXPECT_EQ(GlyphBytes(0x84, Charset::Cp437), "\xA0");  // ä as á
}

// What is left of the bytes once the escape sequences the encoder writes are taken out: CSI, OSC
// (to ST, or the Linux console's ESC ] P and ESC ] R) and two-byte escapes.
std::string OutsideSequences(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1B' || i + 1 >= bytes.size()) {
      text += bytes[i];
      continue;
    }
    const char kind = bytes[++i];
    if (kind == '[') {
      while (i + 1 < bytes.size() && (bytes[i + 1] < 0x40 || bytes[i + 1] > 0x7E)) ++i;
      ++i;
    } else if (kind == ']' && i + 1 < bytes.size() && bytes[i + 1] == 'P') {
      i += 8;
    } else if (kind == ']' && i + 1 < bytes.size() && bytes[i + 1] == 'R') {
      i += 1;
    } else if (kind == ']') {
      const std::size_t st = bytes.find("\x1B\\", i);
      i = st == std::string::npos ? bytes.size() : st + 1;
    }
  }
  return text;
}

// The code points of well-formed UTF-8.
std::u32string DecodedUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// No byte that a terminal could take as a control leaves the encoder among the glyphs: not C0 or
// DEL in either character set, not C1 (80h-9Fh) as a byte in code page 437 nor as a character in
// UTF-8. A screen of every code in every colour, drawn whole and as closing lines.
TEST(Encoder, NoGlyphIsSentAsAControl) {
  Picture picture;
  for (int cell = 0; cell < kCells; ++cell)
    picture.Put(cell % 80, cell / 80, static_cast<std::uint8_t>(cell),
                static_cast<std::uint8_t>(cell / 7));
  for (const Charset charset : {Charset::Cp437, Charset::Utf8}) {
    for (const ColourMode mode : {ColourMode::Palette, ColourMode::TrueColour}) {
      EncoderOptions options{mode, charset};
      ScreenEncoder encoder(options);
      const std::string text = OutsideSequences(encoder.Redraw(picture.Video(), kBlinkOn, 0, 0) +
                                                ClosingLines(picture.Video(), 0, 25, options));
      const std::string name = ModeName(mode) + (charset == Charset::Utf8 ? " utf8" : " cp437");
      ASSERT_GT(text.size(), 2000u) << name;
      if (charset == Charset::Cp437) {
        for (const char byte : text) {
          const auto b = static_cast<unsigned char>(byte);
          ASSERT_TRUE(b == '\r' || b == '\n' || (b >= 0x20 && b != 0x7F && (b < 0x80 || b >= 0xA0)))
              << name << ": byte " << int(b);
        }
      } else {
        for (const char32_t c : DecodedUtf8(text))
          ASSERT_TRUE(c == U'\r' || c == U'\n' ||
                      (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)))
              << name << ": U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

// What the program wrote in a frame goes out before what only a new colour made look different,
// so that over a slow line the effect of a key is not held up by the pulse.
TEST(Encoder, WhatTheProgramWroteGoesBeforeWhatTheColourTableChanged) {
  ScreenEncoder encoder(Plain(ColourMode::TrueColour));
  Picture picture;
  for (int x = 20; x < 55; ++x) picture.Put(x, 10, 'M', 0x30);  // the pulsing bar
  encoder.Redraw(picture.Video(), kBlinkOn, 0, 0);
  picture.SetColour(3, 0, 20, 20);
  picture.Put(5, 20, 'k', 0x07);  // a key's effect, further down
  const std::string bytes = encoder.Update(picture.Video(), kBlinkOn);
  const std::vector<std::string> moves = Sequences(bytes, "\x1B\\[[0-9;]*H");
  ASSERT_EQ(moves.size(), 2u) << bytes;
  EXPECT_EQ(moves[0], "\x1B[21;6H");
  EXPECT_EQ(moves[1], "\x1B[11;21H");
}

// The Linux console's rules for SGR as console_codes(4) gives them: 30-37 set the colour and
// keep the intensity, 90-97 set the colour and bold, 1 and 22 set and clear bold, 0 resets all,
// 39 and 49 are the defaults, 40-47 and 100-107 both the eight dark backgrounds. A shown colour is
// its slot in ANSI order, bold adding 8. Of the rest it knows what places a cell: CUP, CUF, CUB,
// ECH and ED, glyphs in UTF-8, no autowrap; the other sequences are stepped over.
class ConsoleSgrModel {
 public:
  struct Cell {
    int fg = 7, bg = 0;
    bool erased = true;
  };

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i + 1);
      } else if (b == '\r') {
        column_ = 0;
        ++i;
      } else if (b == '\n') {
        row_ = std::min(row_ + 1, pc::kRows - 1);
        ++i;
      } else {
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (b >= 0x20) Put({Shown(), bg_, false});
        i += length;
      }
    }
  }
  const Cell& At(int column, int row) const { return cells_[row * pc::kColumns + column]; }

 private:
  int Shown() const { return fg_ + (bold_ ? 8 : 0); }
  void Put(Cell cell) {
    cells_[row_ * pc::kColumns + column_] = cell;
    column_ = std::min(column_ + 1, pc::kColumns - 1);
  }
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    if (i >= bytes.size()) return i;
    if (bytes[i] == ']') {
      if (bytes.compare(i, 2, "]P") == 0) return i + 9;
      if (bytes.compare(i, 2, "]R") == 0) return i + 2;
      const std::size_t st = bytes.find("\x1B\\", i);
      return st == std::string::npos ? bytes.size() : st + 2;
    }
    if (bytes[i] != '[') return i + 1;
    std::size_t end = i + 1;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    if (end < bytes.size()) Csi(bytes.substr(i + 1, end - i - 1), bytes[end]);
    return end + 1;
  }
  void Csi(const std::string& parameters, char final) {
    if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) return;
    std::vector<int> p;
    std::size_t start = 0;
    for (;;) {
      const std::size_t semicolon = parameters.find(';', start);
      const std::string one = parameters.substr(start, semicolon - start);
      p.push_back(one.empty() ? 0 : std::stoi(one));
      if (semicolon == std::string::npos) break;
      start = semicolon + 1;
    }
    const int n = std::max(p[0], 1);
    switch (final) {
      case 'H':
        row_ = std::clamp(n - 1, 0, pc::kRows - 1);
        column_ = std::clamp((p.size() > 1 ? std::max(p[1], 1) : 1) - 1, 0, pc::kColumns - 1);
        break;
      case 'C':
        column_ = std::min(column_ + n, pc::kColumns - 1);
        break;
      case 'D':
        column_ = std::max(column_ - n, 0);
        break;
      case 'X':
        for (int k = column_; k < std::min(column_ + n, pc::kColumns); ++k)
          cells_[row_ * pc::kColumns + k] = {Shown(), bg_, true};
        break;
      case 'J':
        for (Cell& cell : cells_) cell = {Shown(), bg_, true};
        break;
      case 'm':
        for (int q : p) Sgr(q);
        break;
    }
  }
  void Sgr(int q) {
    if (q == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = false;
    } else if (q == 1) {
      bold_ = true;
    } else if (q == 22) {
      bold_ = false;
    } else if (q >= 30 && q <= 37) {
      fg_ = q - 30;
    } else if (q == 39) {
      fg_ = 7;
    } else if (q >= 90 && q <= 97) {
      fg_ = q - 90;
      bold_ = true;
    } else if (q >= 40 && q <= 47) {
      bg_ = q - 40;
    } else if (q >= 100 && q <= 107) {
      bg_ = q - 100;
    } else if (q == 49) {
      bg_ = 0;
    }
  }

  std::array<Cell, kCells> cells_{};
  int row_ = 0, column_ = 0;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false;
};

// A tour of the program on the Linux console, in the palette and in 16 colours: after every frame
// each cell shows its colour, normal or bright, as the console's own rules read what was sent.
TEST(Encoder, TheLinuxConsoleShowsEveryCellInItsIntensity) {
  const std::filesystem::path tour =
      std::filesystem::path(ZEM_SOURCE_DIR) / "tests" / "golden" / "members.txt";
  const std::vector<test::RecordedFrame> frames = test::HeadlessFrames(test::Slurp(tour));
  ASSERT_GT(frames.size(), 1000u);
  for (const ColourMode mode : {ColourMode::Palette, ColourMode::Colours16}) {
    EncoderOptions options{mode};
    options.family = TerminalFamily::LinuxConsole;
    ScreenEncoder encoder(options);
    ConsoleSgrModel console;
    for (const test::RecordedFrame& recorded : frames) {
      const pc::VideoState& video = recorded.picture.Video();
      console.Feed(encoder.Update(video, recorded.frame));
      const std::array<Rgb, 16> colours = ShownColours(video);
      auto ink = [&](int c) {
        return mode == ColourMode::Palette ? AnsiOfPc(c) : AnsiOfPc(NearestVgaColour(colours[c]));
      };
      for (int cell = 0; cell < kCells; ++cell) {
        const std::uint8_t code = video.text[2 * cell], attr = video.text[2 * cell + 1];
        int fg = attr & 15;
        if ((attr & 0x80) != 0 && !BlinkOn(recorded.frame)) fg = attr >> 4 & 7;
        const ConsoleSgrModel::Cell& shown = console.At(cell % 80, cell / 80);
        ASSERT_EQ(shown.bg, ink(attr >> 4 & 7) & 7)
            << ModeName(mode) << " frame " << recorded.frame << " cell " << cell;
        if (!IsBlankGlyph(code)) {
          ASSERT_EQ(shown.fg, ink(fg)) << ModeName(mode) << " frame " << recorded.frame
                                       << " column " << cell % 80 + 1 << " row " << cell / 80 + 1;
        }
      }
    }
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
  // On the black the PC showed it on: on a light terminal's own background it would not be seen.
  EXPECT_EQ(terminal.CellAt(0, 0).bg_index, 0);
  EXPECT_EQ(terminal.CellAt(10, 0).bg_index, 0);   // the blanks between words too
  EXPECT_TRUE(terminal.CellAt(23, 0).bg_default);  // past the last glyph, the terminal's own
  EXPECT_EQ(terminal.CellAt(0, 1).bg_index, 4);    // blue
  EXPECT_EQ(terminal.CellAt(0, 1).fg_index, 9);    // light red
  EXPECT_EQ(terminal.CursorRow(), 2);
  EXPECT_EQ(terminal.CursorColumn(), 0);
  EXPECT_EQ(terminal.RowText(2), std::string(80, ' '));
}

}  // namespace
