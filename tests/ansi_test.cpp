#include "program/ansi/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "program/ansi/ansi_music.h"
#include "program/console/console.h"
#include "program/console/video.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

// The run's terminal, for what it keeps that the screen does not show.
ansi::AnsiInterpreter& Interpreter() {
  return test::RunTerminal().interpreter;
}
ansi::AnsiMusicPlayer& Player() {
  return test::RunTerminal().player;
}

using ansi::AnsiStateKind;

// Control bytes spelled out, since a hex escape in a literal swallows the letters after it.
std::string Bytes(std::initializer_list<int> codes) {
  std::string bytes;
  for (int code : codes) bytes += static_cast<char>(code);
  return bytes;
}

// A write of any length, in pieces of at most 255 characters.
void Push(std::string_view bytes) {
  while (!bytes.empty()) {
    ansi::AnsiWrite(bytes.substr(0, 255));
    bytes.remove_prefix(std::min<std::size_t>(bytes.size(), 255));
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Position {
  int column = 0;
  int row = 0;
  bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << "(" << p.column << "," << p.row << ")";
}

Position Cursor() {
  return {console::CursorColumn(), console::CursorRow()};
}

class Terminal : public ::testing::Test {
 protected:
  std::string Text(int row) const { return Trimmed(test::Row(machine, row)); }
  std::uint8_t Attr(int column, int row) const { return test::AttrAt(machine, column, row); }

  // Row r shows "rNN", so that moved lines can be told apart.
  void LabelRows() {
    for (int row = 1; row <= 25; ++row) {
      console::MoveCursor(1, row);
      std::string label = "r" + std::to_string(row);
      console::ConWrite(label);
    }
  }

  int SpeakerOnCount(int freq_hz) const {
    int count = 0;
    for (const pc::SpeakerChange& change : machine.SpeakerLog()) count += change.freq_hz == freq_hz;
    return count;
  }
  std::vector<int> Frequencies() const {
    std::vector<int> heard;
    for (const pc::SpeakerChange& change : machine.SpeakerLog())
      if (change.freq_hz != 0) heard.push_back(change.freq_hz);
    return heard;
  }

  pc::Machine machine{test::QuietConfig()};
  shell::Program program{machine};
};

// ---- cursor motion
// --------------------------------------------------------------------------------

struct MotionCase {
  const char* name;
  Position start;
  std::string input;
  Position expected;
};

TEST_F(Terminal, CursorMotion) {
  const MotionCase cases[] = {
      {"CUP row;column", {1, 1}, "\033[5;10H", {10, 5}},
      {"CUP without row", {3, 3}, "\033[;5H", {5, 1}},
      {"CUP without parameters", {30, 10}, "\033[H", {1, 1}},
      {"CUP zeros", {30, 10}, "\033[0;0H", {1, 1}},
      {"HVP", {1, 1}, "\033[10;20f", {20, 10}},
      {"CUP past the window", {4, 4}, "\033[26;10H", {4, 4}},
      {"CUF wraps its parameter", {1, 1}, "\033[300C", {45, 1}},
      {"CUF default", {5, 5}, "\033[C", {6, 5}},
      {"CUF past the edge", {1, 1}, "\033[80C", {1, 1}},
      {"CUF to the edge", {1, 1}, "\033[79C", {80, 1}},
      {"CUU more than row", {7, 2}, "\033[3A", {7, 2}},
      {"CUU to row 1 is too far", {7, 2}, "\033[2A", {7, 2}},
      {"CUU", {7, 5}, "\033[2A", {7, 3}},
      {"CUU default", {7, 5}, "\033[A", {7, 4}},
      {"CUD past the window", {7, 5}, "\033[200B", {7, 5}},
      {"CUD", {7, 5}, "\033[20B", {7, 25}},
      {"CUB", {10, 5}, "\033[3D", {7, 5}},
      {"CUB to column 1 is too far", {10, 5}, "\033[10D", {10, 5}},
      {"CUB zero means one", {10, 5}, "\033[0D", {9, 5}},
      {"RCP before any SCP", {12, 8}, "\033[u", {12, 8}},
      {"SCP then RCP", {12, 8}, "\033[s\033[1;1H\033[u", {12, 8}},
      {"tab from column 1", {1, 3}, "\t", {8, 3}},
      {"tab from column 8", {8, 3}, "\t", {16, 3}},
      {"tab from column 71", {71, 3}, "\t", {72, 3}},
      {"tab from column 72", {72, 3}, "\t", {1, 4}},
      {"tab from column 80", {80, 3}, "\t", {1, 4}},
      {"Avatar goto", {1, 1}, Bytes({22, 8, 12, 40}), {40, 12}},
      {"Avatar goto past the window", {2, 2}, Bytes({22, 8, 30, 40}), {2, 2}},
      {"Avatar up", {5, 5}, Bytes({22, 3}), {5, 4}},
      {"Avatar up on row 1", {5, 1}, Bytes({22, 3}), {5, 1}},
      {"Avatar down", {5, 5}, Bytes({22, 4}), {5, 6}},
      {"Avatar down on the last row", {5, 25}, Bytes({22, 4}), {5, 25}},
      {"Avatar right", {5, 5}, Bytes({22, 5}), {6, 5}},
      {"Avatar left", {5, 5}, Bytes({22, 6}), {4, 5}},
      {"Avatar left in column 1", {1, 5}, Bytes({22, 6}), {1, 5}},
      {"unknown Avatar byte waits for a command", {5, 5}, Bytes({22, 99, 0, 5}), {6, 5}},
  };
  for (const MotionCase& c : cases) {
    ansi::AnsiReset();
    console::MoveCursor(c.start.column, c.start.row);
    Push(c.input);
    EXPECT_EQ(Cursor(), c.expected) << c.name;
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground) << c.name;
  }
  EXPECT_EQ(Text(1) + Text(3) + Text(5), "") << "motion wrote something";
}

// ---- attributes ---------------------------------------------------------------------------------

struct AttrCase {
  const char* name;
  std::uint8_t start;
  std::string input;
  std::uint8_t expected;
};

TEST_F(Terminal, SelectGraphicRendition) {
  const AttrCase cases[] = {
      {"bright red on blue", 0x07, "\033[1;31;44m", 0x1C},
      {"reverse keeps bright", 0x1C, "\033[7m", 0x49},
      {"no parameter resets", 0x1C, "\033[m", 0x07},
      {"concealed keeps bright", 0x1F, "\033[8m", 0x08},
      {"underline is blue", 0x47, "\033[4m", 0x41},
      {"blink", 0x07, "\033[5m", 0x87},
      {"attributes accumulate", 0x07, "\033[31m\033[44m", 0x14},
      {"no way back from bright", 0x0F, "\033[22;39;49m", 0x0F},
      {"ANSI colour order", 0x00, "\033[33;46m", 0x36},
      {"last colour wins", 0x00, "\033[32;35m", 0x05},
      {"parameter wraps: 287 is 31", 0x07, "\033[287m", 0x04},
      {"zero then colour", 0x5F, "\033[0;32m", 0x02},
      {"eleven parameters fold into the tenth", 0x07, "\033[0;0;0;0;0;0;0;0;0;4;4m", 0x17},
  };
  for (const AttrCase& c : cases) {
    Push(Bytes({22, 1, c.start}));
    Push(c.input);
    EXPECT_EQ(Interpreter().AnsiAttr(), c.expected) << c.name;
    EXPECT_EQ(console::CurrentAttr(), c.expected) << c.name;
  }
}

TEST_F(Terminal, TextIsWrittenInTheConsoleAttribute) {
  Push("\033[1;33;41mAB");
  EXPECT_EQ(Text(1), "AB");
  EXPECT_EQ(Attr(1, 1), 0x4E);
  // A caller's own colour is used until the next attribute sequence, which starts from AnsiAttr.
  console::SetForeground(10);
  Push("C\033[5mD");
  EXPECT_EQ(Attr(3, 1), 0x4A);
  EXPECT_EQ(Attr(4, 1), 0xCE);
}

TEST_F(Terminal, BlinkOnWaitsForTheNextCopy) {
  Push(Bytes({22, 2}) + "ab");
  EXPECT_EQ(Attr(1, 1), 0x03);
  EXPECT_EQ(Interpreter().AnsiAttr(), 0x83);
  Push("\033[1mcd");
  EXPECT_EQ(Attr(3, 1), 0x8B);
}

TEST_F(Terminal, AvatarSetAttributeSetsBoth) {
  Push(Bytes({22, 1, 0x5E}) + "x");
  EXPECT_EQ(Interpreter().AnsiAttr(), 0x5E);
  EXPECT_EQ(Attr(1, 1), 0x5E);
}

// ---- erasing ------------------------------------------------------------------------------------

TEST_F(Terminal, EraseDisplayUsesAnsiAttrEvenAfterACallersColour) {
  LabelRows();
  console::SetForeground(14);
  Push("\033[10;10H\033[2J");
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Text(row), "") << row;
    EXPECT_EQ(Attr(40, row), 0x03) << row;
  }
  EXPECT_EQ(console::CurrentAttr(), 0x03);
}

TEST_F(Terminal, EraseToTheEndUsesTheConsoleAttribute) {
  LabelRows();
  Push("\033[3;2H");
  console::SetForeground(14);
  Push("\033[0J");
  EXPECT_EQ(Text(2), "r2");
  EXPECT_EQ(Text(3), "r");
  EXPECT_EQ(Attr(2, 3), 0x0E);
  EXPECT_EQ(Attr(80, 3), 0x0E);
  EXPECT_EQ(Text(4), "");
  EXPECT_EQ(Attr(1, 25), 0x0E);
  EXPECT_EQ(Cursor(), (Position{2, 3}));
}

TEST_F(Terminal, EraseToTheStartKeepsTheCursorCell) {
  LabelRows();
  Push("\033[12;3H\033[1J");
  for (int row = 1; row <= 11; ++row) EXPECT_EQ(Text(row), "") << row;
  EXPECT_EQ(Text(12), "  2");
  EXPECT_EQ(Text(13), "r13");
  Push("\033[1;3H\033[1J");  // row 1: no rows above, only the cells left of the cursor
  EXPECT_EQ(Text(12), "  2");
  EXPECT_EQ(Text(25), "r25");
}

struct LineEraseCase {
  const char* name;
  std::string input;
  std::string row_after;
};

TEST_F(Terminal, EraseInLine) {
  const LineEraseCase cases[] = {
      {"to the end", "\033[1;3H\033[K", "AB"},
      {"to the end, explicit", "\033[1;3H\033[0K", "AB"},
      {"to the start, cursor cell kept", "\033[1;3H\033[1K", "  CDEF"},
      {"to the start in column 1", "\033[1;1H\033[1K", "ABCDEF"},
      {"whole line", "\033[1;3H\033[2K", ""},
      {"unknown kind", "\033[1;3H\033[3K", "ABCDEF"},
      {"unknown display kind", "\033[1;3H\033[3J", "ABCDEF"},
      {"Avatar clear to end of line", "\033[1;5H" + Bytes({22, 7}), "ABCD"},
  };
  for (const LineEraseCase& c : cases) {
    Push("\033[2J\033[HABCDEF");
    Push(c.input);
    EXPECT_EQ(Text(1), c.row_after) << c.name;
  }
}

TEST_F(Terminal, FormFeedClearsInCyanAndKeepsTheSavedPosition) {
  Push("\033[5;6H\033[s\033[1;37;44mtext" + Bytes({22, 9}) + "\f");
  EXPECT_EQ(Interpreter().AnsiAttr(), 0x03);
  EXPECT_EQ(console::CurrentAttr(), 0x03);
  EXPECT_FALSE(Interpreter().InsertMode());
  EXPECT_EQ(Text(5), "");
  EXPECT_EQ(Attr(7, 5), 0x03);
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  Push("\033[u");
  EXPECT_EQ(Cursor(), (Position{6, 5}));
  Push("x\033\f");
  EXPECT_EQ(Text(1), "") << "the escape before a form feed is not written";
  EXPECT_EQ(Cursor(), (Position{1, 1}));
}

// ---- lines and characters ---------------------------------------------------------------------

TEST_F(Terminal, DeleteLines) {
  for (const char* input : {"\033[1M", "\033[;M"}) {
    LabelRows();
    Push(std::string("\033[10;1H") + input);
    EXPECT_EQ(Text(9), "r9") << input;
    EXPECT_EQ(Text(10), "r11") << input;
    EXPECT_EQ(Text(24), "r25") << input;
    EXPECT_EQ(Text(25), "") << input;
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground) << input;
  }
  LabelRows();
  Push("\033[10;1H\033[3M");
  EXPECT_EQ(Text(10), "r13");
  EXPECT_EQ(Text(22), "r25");
  EXPECT_EQ(Text(23), "");
}

TEST_F(Terminal, InsertLines) {
  LabelRows();
  Push("\033[1;37;41m\033[10;1H\033[2L");
  EXPECT_EQ(Text(9), "r9");
  EXPECT_EQ(Text(10), "");
  EXPECT_EQ(Text(11), "");
  EXPECT_EQ(Attr(1, 10), 0x4F);
  EXPECT_EQ(Text(12), "r10");
  EXPECT_EQ(Text(25), "r23");
}

TEST_F(Terminal, MusicOpensOnlyWithoutAParameter) {
  for (const char* input : {"\033[M", "\033[0M", "\033[00M"}) {
    LabelRows();
    Push(std::string("\033[10;1H") + input);
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::MusicFirst) << input;
    EXPECT_EQ(Text(10), "r10") << input;
    Push(Bytes({14}));
  }
}

TEST_F(Terminal, InsertAndDeleteCharacters) {
  Push("ABCDEF\033[1;3H\033[2@");
  EXPECT_EQ(Text(1), "AB  CDEF");
  Push("\033[3P");
  EXPECT_EQ(Text(1), "ABDEF");
  Push(Bytes({22, 14}));
  EXPECT_EQ(Text(1), "ABEF");
  Push("\033[P");
  EXPECT_EQ(Text(1), "ABF");
  EXPECT_EQ(Cursor(), (Position{3, 1}));
}

// ---- malformed and control input --------------------------------------------------------------

struct GlyphCase {
  const char* name;
  std::string input;
  std::string row_after;
  AnsiStateKind state_after;
};

TEST_F(Terminal, EscapeFallbacks) {
  const GlyphCase cases[] = {
      {"escape that starts nothing", "\033x", "\033x", AnsiStateKind::Ground},
      {"double escape", "\033\033[0mA", "\033A", AnsiStateKind::Ground},
      {"escape then repeat", "\033" + Bytes({25, 'z', 2}), "\033zz", AnsiStateKind::Ground},
      {"escape then Avatar", "\033" + Bytes({22, 5}) + "a", "\033 a", AnsiStateKind::Ground},
      {"CSI with question mark", "\033[?25hAB", "25hAB", AnsiStateKind::Ground},
      {"CSI with lower-case j", "\033[2jAB", "AB", AnsiStateKind::Ground},
      {"CSI interrupted by escape", "\033[12\033", "\033[", AnsiStateKind::Escape},
      {"CSI restarted by escape", "\033[12\033[1mA", "\033[A", AnsiStateKind::Ground},
      {"control codes show as glyphs", Bytes({1, 14, 15, 31}), Bytes({1, 14, 15, 31}),
       AnsiStateKind::Ground},
      {"repeat zero times", Bytes({25, 'x', 0}) + "y", "y", AnsiStateKind::Ground},
      {"repeat three times", Bytes({25, 'x', 3}), "xxx", AnsiStateKind::Ground},
  };
  for (const GlyphCase& c : cases) {
    ansi::AnsiReset();
    Push("\033[2J");
    Push(c.input);
    EXPECT_EQ(Text(1), c.row_after) << c.name;
    EXPECT_EQ(Interpreter().AnsiState(), c.state_after) << c.name;
  }
}

TEST_F(Terminal, DoubleEscapeAppliesTheSgr) {
  Push("\033[1;31m\033\033[0mA");
  EXPECT_EQ(Attr(1, 1), 0x0C);
  EXPECT_EQ(Attr(2, 1), 0x07);
}

TEST_F(Terminal, UnknownAvatarBytesLeaveTheNextOnesReadAsCommands) {
  Push(Bytes({22, 0, 200, 'x', 13, 0x1F, '*', 0, 1}) + "y");
  EXPECT_EQ(Text(1), "y*") << "the 13 started fill-area, which leaves the cursor";
  EXPECT_EQ(Attr(1, 1), 0x1F);
}

TEST_F(Terminal, WriteTakesAtMost255Characters) {
  std::string long_text(300, 'x');
  ansi::AnsiWrite(long_text);
  EXPECT_EQ(Cursor(), (Position{256 - 240, 4}));
}

// ---- Avatar areas and patterns ------------------------------------------------------------------

TEST_F(Terminal, ClearAreaCoversOneMoreRowAndColumnAndKeepsItsAttribute) {
  Push("\033[2J");
  for (int row = 1; row <= 4; ++row) Push("\033[" + std::to_string(row) + ";1Hxxxxxx");
  Push("\033[2;2H" + Bytes({22, 12, 0x1F, 1, 2}));
  EXPECT_EQ(Text(1), "xxxxxx");
  EXPECT_EQ(Text(2), "x   xx");
  EXPECT_EQ(Text(3), "x   xx");
  EXPECT_EQ(Text(4), "xxxxxx");
  EXPECT_EQ(Attr(2, 2), 0x1F);
  EXPECT_EQ(Attr(4, 3), 0x1F);
  EXPECT_EQ(Attr(5, 3), 0x03);
  EXPECT_EQ(Cursor(), (Position{2, 2}));
  EXPECT_EQ(Interpreter().AnsiAttr(), 0x03);
  Push("\033[6;1Hafter");
  EXPECT_EQ(Attr(1, 6), 0x1F);
  Push("\033[mx");
  EXPECT_EQ(Attr(6, 6), 0x07);
}

TEST_F(Terminal, FillAreaWithACharacter) {
  Push("\033[3;70H" + Bytes({22, 13, 0x2E, 0xB1, 2, 20}));
  EXPECT_EQ(Text(2), "");
  for (int row = 3; row <= 5; ++row) {
    EXPECT_EQ(test::Row(machine, row).substr(69), std::string(11, '\xB1')) << row;
    EXPECT_EQ(Attr(80, row), 0x2E) << row;
  }
  EXPECT_EQ(Text(6), "");
  EXPECT_EQ(Cursor(), (Position{70, 3}));
}

TEST_F(Terminal, AvatarScroll) {
  LabelRows();
  Push("\033[1;44m" + Bytes({22, 10, 1, 5, 1, 8, 80}));
  EXPECT_EQ(Text(4), "r4");
  EXPECT_EQ(Text(5), "r6");
  EXPECT_EQ(Text(7), "r8");
  EXPECT_EQ(Text(8), "");
  EXPECT_EQ(Attr(1, 8), 0x1B);
  EXPECT_EQ(Text(9), "r9");
  Push(Bytes({22, 11, 2, 20, 1, 25, 80}));
  EXPECT_EQ(Text(20), "");
  EXPECT_EQ(Text(21), "");
  EXPECT_EQ(Text(22), "r20");
  Push(Bytes({22, 10, 1, 9, 1, 3, 80}));  // upside down: the BIOS does nothing with it
  EXPECT_EQ(Text(3), "r3");
  EXPECT_EQ(Text(9), "r9");
  EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground);
}

TEST_F(Terminal, PatternRepeats) {
  Push(Bytes({22, 25, 2, 'a', 'b', 'c', 3}) + "!");
  EXPECT_EQ(Text(1), "abcabcabc!");
  Push("\033[2;1H" + Bytes({22, 25, 0, '-', 0}) + "?");
  EXPECT_EQ(Text(2), "?");
}

TEST_F(Terminal, LongestPatternThatFits) {
  std::string pattern;
  for (int i = 0; i < 197; ++i) pattern += static_cast<char>('a' + i % 26);
  Push(Bytes({22, 25, 196}) + pattern + Bytes({2}) + "!");
  std::string written;
  for (int row = 1; row <= 5; ++row) written += test::Row(machine, row);
  EXPECT_EQ(Trimmed(written), pattern + pattern + "!");
}

// A pattern of 198 bytes or more cannot be held with its count: its bytes are read and dropped, and
// what follows them is text again.
TEST_F(Terminal, PatternTooLongIsSwallowed) {
  for (int length : {197, 200, 254, 255}) {
    Push("\033[2J");
    Push(Bytes({22, 25, length}) + std::string(length + 1, 'p') + Bytes({3}) + "after");
    EXPECT_EQ(Text(1), "after") << length;
    EXPECT_EQ(Text(2), "") << length;
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground) << length;
  }
}

TEST_F(Terminal, InsertMode) {
  Push("hello\033[1;1H" + Bytes({22, 9}) + "ab");
  EXPECT_EQ(Text(1), "abhello");
  EXPECT_TRUE(Interpreter().InsertMode());
  Push(Bytes({25, 'c', 2}) + Bytes({22, 25, 0, 'Z', 2}));
  EXPECT_EQ(Text(1), "abccZZllo") << "a pattern is written over, not inserted";
  EXPECT_TRUE(Interpreter().InsertMode());
  Push(Bytes({22, 3}) + "\033[1;1Hxy");
  EXPECT_FALSE(Interpreter().InsertMode());
  EXPECT_EQ(Text(1), "xyccZZllo");
}

TEST_F(Terminal, InsertModeLosesTheLastCellOfTheRow) {
  Push("\033[1;80HZ\033[1;1H" + Bytes({22, 9}) + "a");
  EXPECT_EQ(test::CharAt(machine, 80, 1), ' ');
  EXPECT_EQ(test::CharAt(machine, 1, 1), 'a');
  EXPECT_EQ(Text(2), "");
}

TEST_F(Terminal, EveryAvatarMoveEndsInsertMode) {
  const std::string commands[] = {
      Bytes({22, 1, 7}),
      Bytes({22, 2}),
      Bytes({22, 3}),
      Bytes({22, 4}),
      Bytes({22, 5}),
      Bytes({22, 6}),
      Bytes({22, 7}),
      Bytes({22, 8, 2, 2}),
      Bytes({22, 10, 0, 1, 1, 1, 1}),
      Bytes({22, 11, 0, 1, 1, 1, 1}),
      Bytes({22, 12, 7, 0, 0}),
      Bytes({22, 13, 7, ' ', 0, 0}),
      Bytes({22, 14}),
  };
  for (const std::string& command : commands) {
    Push("\033[5;5H" + Bytes({22, 9}));
    Push(command);
    EXPECT_FALSE(Interpreter().InsertMode()) << "command " << int{command[1]};
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground) << "command " << int{command[1]};
  }
  Push(Bytes({22, 9, 25, 'x', 1, 22, 25, 0, 'y', 1}));
  EXPECT_TRUE(Interpreter().InsertMode()) << "repeats leave it on";
}

// ---- music in the stream ------------------------------------------------------------------------

TEST_F(Terminal, MusicPlaysWhenTheSequenceEnds) {
  Push("\033[MT120L8CDE");
  EXPECT_TRUE(machine.SpeakerLog().empty());
  EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::MusicBody);
  Push(Bytes({14}) + "x");
  EXPECT_EQ(Frequencies(), (std::vector<int>{262, 294, 330}));
  EXPECT_EQ(machine.SpeakerHz(), 0);
  EXPECT_EQ(Text(1), "x");
  EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground);
}

struct MusicCase {
  const char* name;
  std::string input;
  std::vector<int> heard;
  std::string row_after;
};

TEST_F(Terminal, MusicSequences) {
  const MusicCase cases[] = {
      {"a first F is dropped", "\033[MFC\016", {262}, ""},
      {"a first B is dropped", "\033[MBD\016", {294}, ""},
      {"a first f is the note F", "\033[MfC\016", {349, 262}, ""},
      {"lower-case notes", "\033[Mo4c\016", {523}, ""},
      {"a foreign letter ends it and vanishes", "\033[MCHxy", {262}, "xy"},
      {"M is not a music character", "\033[MMSCx", {}, "SCx"},
      {"an escape ends it", "\033[MC\033[1mX", {262}, "X"},
      {"escape then a new sequence", "\033[MC\033[MD\016", {262, 294}, ""},
      {"carriage return plays and goes on", "\033[MC\rD\016", {262, 294}, ""},
  };
  for (const MusicCase& c : cases) {
    pc::Machine fresh(test::QuietConfig());
    shell::Program on_fresh(fresh);
    Push(c.input);
    std::vector<int> heard;
    for (const pc::SpeakerChange& change : fresh.SpeakerLog())
      if (change.freq_hz != 0) heard.push_back(change.freq_hz);
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(Trimmed(test::Row(fresh, 1)), c.row_after) << c.name;
    EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::Ground) << c.name;
    EXPECT_EQ(fresh.SpeakerHz(), 0) << c.name;
  }
}

TEST_F(Terminal, EscapeAfterMusicStartsANewSequence) {
  Push("\033[MC\033[1mX");
  EXPECT_EQ(Attr(1, 1), 0x0B);
}

TEST_F(Terminal, LineEndInsideMusicPlaysAndStaysInTheSequence) {
  ansi::AnsiWriteLn("\033[MCD");
  EXPECT_EQ(Frequencies(), (std::vector<int>{262, 294}));
  EXPECT_EQ(Interpreter().AnsiState(), AnsiStateKind::MusicBody);
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  ansi::AnsiWriteLn("E");
  EXPECT_EQ(Frequencies(), (std::vector<int>{262, 294, 330}));
  Push(Bytes({14}));
  EXPECT_EQ(Frequencies(), (std::vector<int>{262, 294, 330}));
  EXPECT_EQ(Text(1), "");
}

TEST_F(Terminal, FullMusicBufferPlaysBeforeTakingMore) {
  // "L64" and 118 notes fill the 121 places; the next note plays them first.
  Push("\033[ML64" + std::string(125, 'C'));
  EXPECT_EQ(SpeakerOnCount(262), 118);
  Push(Bytes({14}));
  EXPECT_EQ(SpeakerOnCount(262), 125);
}

TEST_F(Terminal, MusicSwitchedOffIsThrownAway) {
  Interpreter().SetMusicEnabled(false);
  Push("\033[MT200CDE\016x");
  EXPECT_TRUE(machine.SpeakerLog().empty());
  EXPECT_EQ(Text(1), "x");
  Interpreter().SetMusicEnabled(true);
  Push("\033[MC\016");
  EXPECT_EQ(Player().MusicTempo(), 120) << "the thrown-away T200 never reached the player";
  EXPECT_EQ(Frequencies(), (std::vector<int>{262}));
}

// ---- split writes -------------------------------------------------------------------------------

struct Snapshot {
  std::string screen;
  Position cursor;
  std::uint8_t current_attr = 0;
  std::uint8_t ansi_attr = 0;
  AnsiStateKind state = AnsiStateKind::Ground;
  bool insert_mode = false;
  std::vector<std::pair<pc::Dots, int>> speaker;
  bool operator==(const Snapshot&) const = default;
};

Snapshot RunPieces(const std::vector<std::string>& pieces) {
  pc::Machine machine(test::QuietConfig());
  shell::Program program(machine);
  for (const std::string& piece : pieces) ansi::AnsiWrite(piece);
  Snapshot s;
  s.screen.assign(reinterpret_cast<const char*>(machine.TextScreen()), pc::kScreenBytes);
  s.cursor = Cursor();
  s.current_attr = console::CurrentAttr();
  s.ansi_attr = Interpreter().AnsiAttr();
  s.state = Interpreter().AnsiState();
  s.insert_mode = Interpreter().InsertMode();
  for (const pc::SpeakerChange& change : machine.SpeakerLog())
    s.speaker.emplace_back(change.time, change.freq_hz);
  return s;
}

TEST(TerminalSplitWrite, EverySplitGivesTheSameScreen) {
  const std::vector<std::string> inputs = {
      "\033[1;31;44mAB\033[5;10HCD\033[300C\033[2AEF\033[0;0;0;0;0;0;0;0;0;4;4mtab\there",
      "hello" + Bytes({22, 8, 1, 1, 22, 9}) + "ab" + Bytes({25, '+', 3, 22, 3}) +
          "c\033[1;2H\033[2P",
      Bytes({22, 1, 0x1F}) + "ab" + Bytes({22, 25, 2, 'x', 'y', 'z', 2, 25, 'q', 4}) +
          Bytes({22, 12, 0x4E, 1, 2, 22, 8, 3, 4}) + "Z\033[K\033x\033[?q",
      "\033[MT180L16CD\rE\016xy\033[Mfg\033[2;2H",
      "line one\r\nline two\f\033[s\033[20;20H\033[u*" + Bytes({22, 2, 22, 99, 7}),
  };
  for (const std::string& input : inputs) {
    Snapshot whole = RunPieces({input});
    std::vector<std::string> one_by_one;
    for (char ch : input) one_by_one.emplace_back(1, ch);
    EXPECT_EQ(RunPieces(one_by_one), whole) << "byte by byte: " << input;
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
      EXPECT_EQ(RunPieces({input.substr(0, cut), input.substr(cut)}), whole)
          << "cut at " << cut << ": " << input;
    }
  }
}

TEST(TerminalSplitWrite, WholeWriteDrawsWhatItShould) {
  Snapshot s = RunPieces({"\033[1;31;44mAB\033[5;10HCD"});
  EXPECT_EQ(s.screen.substr(0, 4),
            "A\x1C"
            "B\x1C");
  EXPECT_EQ(s.screen.substr(2 * (4 * 80 + 9), 4),
            "C\x1C"
            "D\x1C");
  EXPECT_EQ(s.cursor, (Position{12, 5}));
}

}  // namespace
