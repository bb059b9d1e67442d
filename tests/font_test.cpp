// The group's screen font: its telling glyphs, the lines its letters stand on, box characters that
// join, the cursor shapes, the console font written beside the program, and the font compiler's
// complaints about a bad source.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pc/adapter_font.h"
#include "pc/cp437.h"
#include "pc/render.h"
#include "program/console/console.h"
#include "program/console/font.h"
#include "program/shell/main_program.h"
#include "tests/child_process.h"
#include "tests/support.h"

namespace {

using Glyph = std::array<std::uint8_t, 16>;

Glyph GlyphOf(int code) {
  Glyph glyph{};
  for (int line = 0; line < 16; ++line) glyph[line] = console::ScreenFont[code * 16 + line];
  return glyph;
}

Glyph Repeat(std::initializer_list<std::uint8_t> pattern) {
  Glyph glyph{};
  std::vector<std::uint8_t> bytes(pattern);
  for (int line = 0; line < 16; ++line) glyph[line] = bytes[line % bytes.size()];
  return glyph;
}

Glyph Lines(int first, int last, std::uint8_t on, std::uint8_t off = 0x00) {
  Glyph glyph{};
  for (int line = 0; line < 16; ++line) glyph[line] = line >= first && line <= last ? on : off;
  return glyph;
}

std::string Hex(int code) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02Xh", code);
  return text;
}

TEST(ScreenFont, TellingGlyphsAreByteForByte) {
  struct Case {
    int code;
    Glyph bytes;
  };
  const Case cases[] = {
      {0x41, {0x00, 0x00, 0x7F, 0x0F, 0x1B, 0x33, 0x63, 0xFF, 0xC3, 0xC3, 0xC3}},
      {0xB0, Repeat({0x82, 0x10})},
      {0xB1, Repeat({0xC3, 0x18})},
      {0xB2, Repeat({0xD8, 0x83, 0xDA, 0x13})},
      {0xDB, Lines(0, 15, 0xFF)},
      {0xDC, Lines(7, 15, 0xFF)},
      {0xDF, Lines(0, 6, 0xFF)},
      {0xDD, Lines(0, 15, 0xF0)},
      {0xDE, Lines(0, 15, 0x0F)},
      {0xC4, Lines(7, 7, 0xFF)},
      {0x00, Glyph{}},
      {0x20, Glyph{}},
      {0xFF, Glyph{}},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphOf(c.code), c.bytes) << Hex(c.code);
}

struct InkRange {
  int top = -1, bottom = -1;  // first and last scan line with ink; -1 for an empty glyph
};

InkRange InkOf(int code) {
  InkRange range;
  for (int line = 0; line < 16; ++line) {
    if (console::ScreenFont[code * 16 + line] == 0) continue;
    if (range.top < 0) range.top = line;
    range.bottom = line;
  }
  return range;
}

TEST(ScreenFont, PrintableCharactersKeepOffTheCellsEdges) {
  // Lines 0, 14 and 15 stay clear so that text in rows one above the other never touches.
  for (int code = 0x21; code <= 0x7E; ++code) {
    InkRange ink = InkOf(code);
    EXPECT_GE(ink.top, 1) << Hex(code);
    EXPECT_LE(ink.bottom, 13) << Hex(code);
  }
}

TEST(ScreenFont, LettersAndDigitsStandOnTheBaselineOfLineTen) {
  const std::string descenders = "gjpqy";
  for (int code = 0x21; code <= 0x7E; ++code) {
    bool capital = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
    bool small = code >= 'a' && code <= 'z';
    if (!capital && !small) continue;
    InkRange ink = InkOf(code);
    std::string name(1, static_cast<char>(code));
    // Every letter reaches the baseline; only the descenders and the tail of Q go below it.
    EXPECT_NE(console::ScreenFont[code * 16 + 10], 0) << name;
    if (descenders.find(static_cast<char>(code)) != std::string::npos)
      EXPECT_EQ(ink.bottom, 13) << name;
    else if (code == 'Q')
      EXPECT_EQ(ink.bottom, 11) << name;
    else
      EXPECT_EQ(ink.bottom, 10) << name;
    // Capitals and digits are all of one height; lower case has its x-height on line 5, and
    // ascenders, i and j (their dots) above it.
    if (capital) {
      EXPECT_EQ(ink.top, 2) << name;
    } else {
      EXPECT_TRUE(ink.top == 2 || ink.top == 3 || ink.top == 5) << name << " starts on " << ink.top;
      EXPECT_NE(console::ScreenFont[code * 16 + 5] | console::ScreenFont[code * 16 + 6], 0) << name;
    }
  }
}

int PixelsApart(int a, int b, int first = 0, int last = 15) {
  int apart = 0;
  for (int line = first; line <= last; ++line)
    apart += std::popcount(static_cast<unsigned>(console::ScreenFont[a * 16 + line] ^
                                                 console::ScreenFont[b * 16 + line]));
  return apart;
}

// Letters and digits a reader could take for one another ("386SX" once read "3B65X", "ZEM" a
// squared "ZEm") differ in more than a corner, and the upright letters stand straight.
TEST(ScreenFont, LookAlikesStandApartAndUprightLettersMirrorThemselves) {
  const char* pairs[] = {"DO", "B8", "S5", "0O", "OQ", "1I", "2Z", "6G",
                         "8S", "CG", "MW", "MN", "mw", "gq", "gy", "uy"};
  for (const char* pair : pairs) EXPECT_GE(PixelsApart(pair[0], pair[1]), 8) << pair;
  // In a word in capitals ("DOS", "ODD") D and O stand side by side: they differ below the
  // waist as well as above it, not by the top left corner alone.
  EXPECT_GE(PixelsApart('D', 'O', 2, 6), 4);
  EXPECT_GE(PixelsApart('D', 'O', 7, 10), 4);
  // Letters that every face tells apart by a bar alone differ in a corner besides, so that "you",
  // "quo" and "bah" never rest on a single row of pixels.
  const char* barred[] = {"UO", "uo", "hb"};
  for (const char* pair : barred) EXPECT_GE(PixelsApart(pair[0], pair[1]), 7) << pair;
  for (char upright : std::string("HIMTVWXY8vwx")) {
    for (int line = 0; line < 16; ++line) {
      const std::uint8_t row = console::ScreenFont[upright * 16 + line];
      std::uint8_t mirrored = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (row & (1 << bit)) mirrored |= static_cast<std::uint8_t>(0x80 >> bit);
      EXPECT_EQ(row, mirrored) << upright << " on line " << line;
    }
  }
}

// An accented letter is its base letter with the accent above (or a cedilla below): redrawing a
// letter redraws its accented forms too.
TEST(ScreenFont, AccentedLettersKeepTheBodyOfTheirBaseLetter) {
  struct Case {
    int code;
    char base;
  };
  const Case cases[] = {
      {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x87, 'c'},
      {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x93, 'o'},
      {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x98, 'y'}, {0xA0, 'a'}, {0xA1, 'i'},
      {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'}, {0x80, 'C'}, {0x8E, 'A'}, {0x8F, 'A'}, {0x90, 'E'},
      {0x99, 'O'}, {0x9A, 'U'}, {0xA5, 'N'},
  };
  for (const Case& c : cases) {
    const bool capital = c.base >= 'A' && c.base <= 'Z';
    // From the letter's top to the baseline, and down the descender where the base has one.
    const int last = InkOf(c.base).bottom > 10 && c.base != 'c' && c.base != 'C' ? 13 : 10;
    for (int line = capital ? 2 : 5; line <= last; ++line)
      EXPECT_EQ(console::ScreenFont[c.code * 16 + line], console::ScreenFont[c.base * 16 + line])
          << Hex(c.code) << " and " << c.base << " on line " << line;
  }
}

// A crossbar reaches as far to each side of its stem (the stem as it stands on line 8).
TEST(ScreenFont, CrossbarsAreCentredOnTheirStems) {
  struct Case {
    char letter;
    int bar_line;
  };
  for (Case c : {Case{'t', 5}, Case{'f', 5}, Case{'+', 7}}) {
    const unsigned stem = console::ScreenFont[c.letter * 16 + 8];
    const unsigned bar = console::ScreenFont[c.letter * 16 + c.bar_line];
    ASSERT_NE(stem, 0u) << c.letter;
    ASSERT_EQ(bar & stem, stem) << c.letter;
    const int left = std::countl_zero(static_cast<std::uint8_t>(stem)) -
                     std::countl_zero(static_cast<std::uint8_t>(bar));
    const int right = std::countr_zero(stem) - std::countr_zero(bar);
    EXPECT_EQ(left, right) << c.letter << ": the bar runs " << left << " left and " << right
                           << " right of the stem";
  }
}

// The screen after the program's own start-up: a blank colour VGA, the console, the font loaded.
class FontTest : public ::testing::Test {
 protected:
  FontTest() : machine(test::QuietConfig()) { console::LoadScreenFont(); }

  // The pixels of the top left cell, 9 wide and 16 high, showing ch (light grey on black).
  std::vector<bool> CellPixels(std::uint8_t ch, std::int64_t frame = 0) {
    std::uint8_t* text = machine.Memory(0xB800, 0);
    text[0] = ch;
    text[1] = 0x07;
    std::vector<pc::Pixel> pixels(pc::kFrameWidth * pc::kFrameHeight);
    pc::RenderFrame(machine.Video(), frame, pixels);
    std::vector<bool> cell;
    const pc::Pixel black = pixels[pc::kFrameWidth * 17];  // the blank cell below
    for (int line = 0; line < pc::kCellHeight; ++line)
      for (int x = 0; x < pc::kCellWidth; ++x)
        cell.push_back(pixels[line * pc::kFrameWidth + x] != black);
    return cell;
  }

  pc::Machine machine;
  shell::Program program{machine};
};

// A box-drawing character's arms: 0 none, 1 single line, 2 double line.
struct BoxCase {
  int code;
  int up, down, left, right;
};

constexpr BoxCase kBoxCharacters[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
    {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
    {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
    {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
    {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
    {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
    {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
    {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
    {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// Where a line crosses the edge of the cell, as on a VGA: single lines through pixel columns
// 3-4 and along scan line 7, double lines through columns 1-2 and 4-5 and along lines 5 and 7.
std::set<int> VerticalArm(int kind) {
  if (kind == 1) return {3, 4};
  if (kind == 2) return {1, 2, 4, 5};
  return {};
}
std::set<int> HorizontalArm(int kind) {
  if (kind == 1) return {7};
  if (kind == 2) return {5, 7};
  return {};
}

TEST_F(FontTest, BoxCharactersMeetTheirNeighboursAtEveryEdge) {
  for (const BoxCase& box : kBoxCharacters) {
    std::vector<bool> cell = CellPixels(static_cast<std::uint8_t>(box.code));
    std::set<int> top, bottom, left, right;
    for (int x = 0; x < pc::kCellWidth; ++x) {
      if (cell[x]) top.insert(x);
      if (cell[15 * pc::kCellWidth + x]) bottom.insert(x);
    }
    for (int line = 0; line < pc::kCellHeight; ++line) {
      if (cell[line * pc::kCellWidth]) left.insert(line);
      // The ninth column, which the VGA fills from the eighth for C0h-DFh only.
      if (cell[line * pc::kCellWidth + 8]) right.insert(line);
    }
    EXPECT_EQ(top, VerticalArm(box.up)) << Hex(box.code) << " top";
    EXPECT_EQ(bottom, VerticalArm(box.down)) << Hex(box.code) << " bottom";
    EXPECT_EQ(left, HorizontalArm(box.left)) << Hex(box.code) << " left";
    EXPECT_EQ(right, HorizontalArm(box.right)) << Hex(box.code) << " right";
  }
}

TEST_F(FontTest, BlocksFillTheNinthColumnOnlyWhereTheyReachTheRightEdge) {
  struct Case {
    std::uint8_t code;
    bool ninth_column;
  };
  for (Case c : {Case{0xDB, true}, Case{0xDE, true}, Case{0xDD, false}, Case{0xB2, false}}) {
    std::vector<bool> cell = CellPixels(c.code);
    for (int line = 0; line < pc::kCellHeight; ++line)
      EXPECT_EQ(cell[line * pc::kCellWidth + 8], c.ninth_column) << Hex(c.code) << " " << line;
  }
}

TEST_F(FontTest, LoadingTheFontKeepsTwentyFiveRowsOfSixteenLinesAndHidesTheCursor) {
  EXPECT_EQ(machine.Video().font, console::ScreenFont);
  EXPECT_EQ(*machine.Memory(0x40, 0x84), 24);  // rows on screen, less one
  EXPECT_EQ(*machine.Memory(0x40, 0x85), 16);  // scan lines per character
  EXPECT_TRUE(machine.Video().CursorHidden());
}

TEST_F(FontTest, TheFieldCursorIsABarOnLinesTwelveAndThirteenThatBlinks) {
  console::ShowFieldCursor();
  EXPECT_FALSE(machine.Video().CursorHidden());
  EXPECT_EQ(machine.Video().cursor_start, 12);
  EXPECT_EQ(machine.Video().cursor_end, 13);
  // The cursor sits on the blank top left cell: while on, it fills its lines and only those.
  std::vector<bool> on = CellPixels(' ', 0);
  std::vector<bool> off = CellPixels(' ', pc::kBlinkHalfPeriodFrames);
  for (int line = 0; line < pc::kCellHeight; ++line)
    for (int x = 0; x < pc::kCellWidth; ++x) {
      EXPECT_EQ(on[line * pc::kCellWidth + x], line == 12 || line == 13) << line << "," << x;
      EXPECT_FALSE(off[line * pc::kCellWidth + x]) << line << "," << x;
    }
}

TEST_F(FontTest, HideCursorHidesItWhateverItsEndLine) {
  for (std::uint8_t end : {0, 1, 12, 13, 15, 31}) {
    pc::VideoRegs shape;
    shape.ah = 0x01;
    shape.ch = 0;
    shape.cl = end;
    console::CallVideoBios(shape);
    ASSERT_FALSE(machine.Video().CursorHidden()) << int{end};
    console::HideCursor();
    EXPECT_TRUE(machine.Video().CursorHidden()) << int{end};
    for (std::int64_t frame : {std::int64_t{0}, pc::kBlinkHalfPeriodFrames}) {
      std::vector<bool> cell = CellPixels(' ', frame);
      EXPECT_EQ(std::count(cell.begin(), cell.end(), true), 0) << int{end} << " frame " << frame;
    }
  }
}

using test::BuildFile;
using test::Slurp;
using test::TempPath;

// The dump's "cursor C R shown|hidden" line.
std::string CursorLine(const std::string& dump) {
  std::size_t at = dump.find("\ncursor ");
  if (at == std::string::npos) return {};
  return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

TEST(ScreenFontRun, InForceFromStartUpWithTheCursorHiddenUntilTheExitBringsBackTheAdapters) {
  // Dumps while the main screen fades in, on the pulsing menu, and after moving the bar.
  std::string fading = TempPath("_fading.txt"), menu = TempPath("_menu.txt"),
              moved = TempPath("_moved.txt");
  test::ProgramRun run("wait 80\ndump " + fading + "\nwait 60\ndump " + menu +
                           "\nkey down\nwait 5\nkey up\nwait 5\ndump " + moved + "\n",
                       test::QuietConfig());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.machine.Video().font, console::ScreenFont);
  for (const std::string& dump : {fading, menu, moved}) {
    std::string line = CursorLine(Slurp(dump));
    EXPECT_TRUE(line.ends_with(" hidden")) << dump << ": " << line;
  }

  test::ProgramRun exited("wait 140\nkey esc\n", test::QuietConfig());
  EXPECT_EQ(exited.status, 0);
  EXPECT_EQ(exited.machine.Video().font, pc::kAdapterFont);
  EXPECT_FALSE(exited.machine.Video().CursorHidden());
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(std::uint8_t(bytes[at + i]));
  };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

char32_t NextUtf8(const std::string& bytes, std::size_t& at) {
  auto c = static_cast<std::uint8_t>(bytes[at++]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  while (extra-- > 0 && at < bytes.size()) cp = cp << 6 | (bytes[at++] & 0x3F);
  return cp;
}

TEST(ConsoleFont, ThePsf2FileHoldsTheScreenFontWithACodePage437Table) {
  std::string psf = Slurp(BuildFile("zem.psf"));
  ASSERT_GE(psf.size(), 32u + 4096u);
  EXPECT_EQ(psf.substr(0, 4), std::string("\x72\xB5\x4A\x86"));
  EXPECT_EQ(Le32(psf, 4), 0u);     // version
  EXPECT_EQ(Le32(psf, 8), 32u);    // header size
  EXPECT_EQ(Le32(psf, 12), 1u);    // has a Unicode table
  EXPECT_EQ(Le32(psf, 16), 256u);  // glyphs
  EXPECT_EQ(Le32(psf, 20), 16u);   // bytes per glyph
  EXPECT_EQ(Le32(psf, 24), 16u);   // height
  EXPECT_EQ(Le32(psf, 28), 8u);    // width
  EXPECT_EQ(psf.substr(32, 4096),
            std::string(reinterpret_cast<const char*>(console::ScreenFont.data()), 4096));
  // One entry a glyph, each closed by FFh: code 0 shows nothing of its own (the space is code
  // 20h's), every other code its code page 437 character.
  std::size_t at = 32 + 4096;
  for (int code = 0; code < 256; ++code) {
    std::vector<char32_t> shown;
    while (at < psf.size() && std::uint8_t(psf[at]) != 0xFF) shown.push_back(NextUtf8(psf, at));
    ASSERT_LT(at, psf.size()) << "the table ends inside the entry of " << Hex(code);
    ++at;
    std::vector<char32_t> expected;
    if (code != 0) expected.push_back(pc::kCp437ToUnicode[code]);
    EXPECT_EQ(shown, expected) << Hex(code);
  }
  EXPECT_EQ(at, psf.size());
}

// A font source of 256 blank glyphs: the header of code c on line 1 + 17c, its rows after it.
std::vector<std::string> BlankSource() {
  std::vector<std::string> lines;
  for (int code = 0; code < 256; ++code) {
    char header[16] = {};
    std::snprintf(header, sizeof header, "code %02X", code);
    lines.push_back(header);
    for (int row = 0; row < 16; ++row) lines.push_back("........");
  }
  return lines;
}

struct CompileResult {
  int status = -1;
  std::string errors;
  bool wrote_output = false;
};

CompileResult Compile(const std::vector<std::string>& lines, const std::string& source) {
  std::ofstream out(source);
  for (const std::string& line : lines) out << line << "\n";
  out.close();
  std::string table = source + ".cpp", psf = source + ".psf", errors = source + ".err";
  std::remove(table.c_str());
  std::remove(psf.c_str());
  std::string command =
      BuildFile("font_compiler") + " " + source + " " + table + " " + psf + " 2>" + errors;
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(errors),
          std::ifstream(table).good() || std::ifstream(psf).good()};
}

TEST(FontCompiler, ABadSourceFailsWithTheFileTheLineAndWhatIsWrong) {
  struct Case {
    std::string fault;
    std::function<void(std::vector<std::string>&)> make;
    std::string message;  // after "FILE:"
  };
  const int a = 1 + 17 * 0x41;  // the header line of code 41h
  const Case cases[] = {
      {"a missing code", [](auto& l) { l.erase(l.begin() + 17 * 0x7F, l.begin() + 17 * 0x80); },
       std::to_string(17 * 255) + ": no glyph for code 7F"},
      {"a duplicate", [a](auto& l) { l[a - 1 + 17] = "code 41"; },
       std::to_string(a + 17) + ": code 41 is drawn twice (first at line " + std::to_string(a) +
           ")"},
      {"a row too wide", [a](auto& l) { l[a - 1 + 8] = "#########"; },
       std::to_string(a + 8) + ": row 7 of code 41 is 9 characters wide, not 8"},
      {"a row too narrow", [a](auto& l) { l[a - 1 + 1] = "##"; },
       std::to_string(a + 1) + ": row 0 of code 41 is 2 characters wide, not 8"},
      {"a stray character", [a](auto& l) { l[a - 1 + 3] = "##..x.##"; },
       std::to_string(a + 3) + ": stray character 'x' in column 5"},
      {"a row missing", [a](auto& l) { l.erase(l.begin() + a - 1 + 16); },
       std::to_string(a) + ": code 41 has 15 rows, not 16"},
      {"a row too many", [a](auto& l) { l.insert(l.begin() + a - 1 + 16, "........"); },
       std::to_string(a + 17) + ": code 41 has more than 16 rows"},
      {"a bad code", [a](auto& l) { l[a - 1] = "code 4G"; },
       std::to_string(a) + ": expected 'code' and two hex digits"},
  };
  std::string source = TempPath(".txt");
  for (const Case& c : cases) {
    std::vector<std::string> lines = BlankSource();
    c.make(lines);
    CompileResult result = Compile(lines, source);
    EXPECT_EQ(result.status, 1) << c.fault;
    EXPECT_NE(result.errors.find(source + ":" + c.message), std::string::npos)
        << c.fault << ": " << result.errors;
    EXPECT_FALSE(result.wrote_output) << c.fault;
  }
}

TEST(FontCompiler, CommentsAndBlankLinesAreSkippedAndInkSetsTheBits) {
  std::vector<std::string> lines = BlankSource();
  const int a = 1 + 17 * 0x41;
  lines[a - 1] = "code 41 ; capital A, the model of the style";
  lines[a - 1 + 3] = "#......# ; both edges";
  lines.insert(lines.begin() + a, "; a note between the header and the rows");
  lines.insert(lines.begin(), "");
  std::string source = TempPath(".txt");
  CompileResult result = Compile(lines, source);
  ASSERT_EQ(result.status, 0) << result.errors;
  std::string psf = Slurp(source + ".psf");
  ASSERT_GT(psf.size(), 32u + 4096u);
  for (int line = 0; line < 16; ++line)
    EXPECT_EQ(std::uint8_t(psf[32 + 0x41 * 16 + line]), line == 2 ? 0x81 : 0x00) << line;
}

}  // namespace
