#include <gtest/gtest.h>

#include "program/console/console.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using namespace console;

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : machine(test::QuietConfig()) {}
  pc::Machine machine;
  shell::Program program{machine};
};

TEST_F(ConsoleTest, StartsWithTheAttributeUnderTheCursorAndTheWholeScreen) {
  pc::MachineConfig config = test::QuietConfig();
  config.dos_prompt = true;
  pc::Machine dos(config);
  dos.Memory(0xB800, 2 * 80)[1] = 0x9E;  // blinking yellow on blue under the cursor
  shell::Program on_dos(dos);
  // As the console starts, before the terminal's reset gives it a colour of its own.
  ConsoleStart(dos);
  EXPECT_EQ(CurrentAttr(), 0x1E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(WindowTopLeft().column, 0);
  EXPECT_EQ(WindowBottomRight().column, 79);
  EXPECT_EQ(WindowBottomRight().row, 24);
  EXPECT_FALSE(SnowGuard());
  EXPECT_TRUE(BreakCheck());
}

// The guard is meant for a CGA alone; it is told by the font-information call going unanswered,
// which every BIOS from the EGA's on answers, the MCGA's included.
TEST_F(ConsoleTest, SnowGuardIsOnWhereTheBiosGivesNoFontInformation) {
  for (auto [adapter, guarded] : {std::pair{pc::Adapter::Cga, true},
                                  {pc::Adapter::Mda, false},
                                  {pc::Adapter::EgaColor, false},
                                  {pc::Adapter::EgaMono, false},
                                  {pc::Adapter::McgaColor, false},
                                  {pc::Adapter::VgaColor, false},
                                  {pc::Adapter::VgaMono, false}}) {
    pc::MachineConfig config = test::QuietConfig();
    config.adapter = adapter;
    pc::Machine other(config);
    shell::Program on_other(other);
    EXPECT_EQ(SnowGuard(), guarded) << static_cast<int>(adapter);
  }
}

TEST_F(ConsoleTest, WritesWrapAtTheRightEdgeAndScrollAtTheBottom) {
  SetCurrentAttr(0x1F);
  MoveCursor(79, 25);
  ConWrite("ab");
  // b went into column 80 of row 25, the cursor wrapped, and the screen scrolled up one row.
  EXPECT_EQ(test::CharAt(machine, 79, 24), 'a');
  EXPECT_EQ(test::CharAt(machine, 80, 24), 'b');
  EXPECT_EQ(test::AttrAt(machine, 1, 25), 0x1F);  // the new row is blank in CurrentAttr
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(machine.Video().cursor_row, 24);  // the hardware cursor follows
}

TEST_F(ConsoleTest, ControlCodesMoveTheCursorAndEveryOtherCodeIsAGlyph) {
  MoveCursor(5, 3);
  ConWrite(std::string_view("x\b\by\r\nz\x1B\x00", 9));
  EXPECT_EQ(test::CharAt(machine, 4, 3), 'y');
  EXPECT_EQ(test::CharAt(machine, 5, 3), 'x');
  EXPECT_EQ(test::CharAt(machine, 1, 4), 'z');
  EXPECT_EQ(test::CharAt(machine, 2, 4), 27);
  EXPECT_EQ(test::CharAt(machine, 3, 4), 0);
  EXPECT_EQ(CursorColumn(), 4);
  MoveCursor(1, 7);
  ConWrite('\b');
  EXPECT_EQ(CursorColumn(), 1);
  ConWriteLine("end");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 8);
}

TEST_F(ConsoleTest, BellSoundsTheSpeakerAndLeavesItOff) {
  ConWrite('\a');
  ASSERT_EQ(machine.SpeakerLog().size(), 2u);
  EXPECT_GT(machine.SpeakerLog()[0].freq_hz, 0);
  EXPECT_EQ(machine.SpeakerLog()[1].freq_hz, 0);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, MoveCursorOutsideTheWindowLeavesTheCursor) {
  MoveCursor(10, 10);
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {300, 300}}) {
    MoveCursor(column, row);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 10);
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
}

TEST_F(ConsoleTest, ColoursSetForegroundAndBackgroundBits) {
  SetCurrentAttr(0x07);
  SetForeground(14);
  EXPECT_EQ(CurrentAttr(), 0x0E);
  SetBackground(3);
  EXPECT_EQ(CurrentAttr(), 0x3E);
  SetForeground(0);
  EXPECT_EQ(CurrentAttr(), 0x30);
  SetBackground(12);  // only three bits of background
  EXPECT_EQ(CurrentAttr(), 0x40);
  SetForeground(8 + 128);
  EXPECT_EQ(CurrentAttr(), 0xC8);
}

TEST_F(ConsoleTest, ClearWindowAndClearLineEndBlankInCurrentAttr) {
  ConWrite("hello");
  SetCurrentAttr(0x2A);
  MoveCursor(3, 1);
  ClearLineEnd();
  EXPECT_EQ(test::Row(machine, 1).substr(0, 3), "he ");
  EXPECT_EQ(test::AttrAt(machine, 80, 1), 0x2A);
  EXPECT_EQ(test::AttrAt(machine, 2, 1), 0x03);
  EXPECT_EQ(CursorColumn(), 3);
  ClearWindow();
  EXPECT_EQ(test::AttrAt(machine, 40, 13), 0x2A);
  EXPECT_EQ(test::CharAt(machine, 1, 1), ' ');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ConsoleTest, CursorKeysAreReadAsTwoCharactersWithTheirScanCode) {
  machine.PushKey({0, ScanDown});
  machine.PushKey({'q', 16});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 0);
  EXPECT_EQ(LastScanCode(), ScanDown);
  machine.Out(0x60, 0);
  // The second character is waiting even after the scan code was cleared.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), ScanDown);
  EXPECT_EQ(LastScanCode(), 0);
  EXPECT_EQ(TakeKey(), 'q');
  EXPECT_EQ(LastScanCode(), 16);
  ClearScanCode();
  EXPECT_EQ(LastScanCode(), 0);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ConsoleTest, ScreenCopiesTakeAndGiveBackTheWholeScreen) {
  ConWrite("before");
  ScreenCopy copy{};
  SaveScreen(copy);
  ClearWindow();
  RestoreScreen(copy);
  EXPECT_EQ(test::Row(machine, 1).substr(0, 6), "before");
  EXPECT_EQ(copy[0], 'b');
  EXPECT_EQ(copy[1], 0x03);
}

TEST_F(ConsoleTest, DateAndTimeComeFromTheDosClock) {
  DateParts date = TodayDate();
  TimeParts time = NowTime();
  EXPECT_EQ(date.year, 1997);
  EXPECT_EQ(date.month, 7);
  EXPECT_EQ(date.day, 5);
  EXPECT_EQ(date.weekday, 6);  // a Saturday
  EXPECT_EQ(time.hour, 9);
  EXPECT_EQ(time.minute, 5);
  EXPECT_EQ(time.second, 7);
  WaitMs(2000);
  EXPECT_EQ(NowTime().second, 9);
}

}  // namespace
