#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc/machine.h"
#include "program/console/console.h"
#include "program/console/video.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using console::DeleteCell;
using console::FillRegion;
using console::InsertCell;
using console::ReadCell;
using console::ScrollRegionDown;
using console::ScrollRegionUp;
using console::WriteCell;
using pc::Adapter;

pc::MachineConfig ConfigFor(Adapter adapter, std::optional<std::uint8_t> display_code = {}) {
  pc::MachineConfig config = test::QuietConfig();
  config.adapter = adapter;
  config.display_code = display_code;
  return config;
}

// Every cell of the screen gets its own character and attribute, so any move shows.
void Label(pc::Machine& machine, std::uint16_t segment) {
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    std::uint8_t* cell = machine.Memory(segment, static_cast<std::uint16_t>(2 * i));
    cell[0] = static_cast<std::uint8_t>('A' + i % 26);
    cell[1] = static_cast<std::uint8_t>(i / pc::kColumns + 1);
  }
}

std::uint16_t LabelCell(int column, int row) {
  int i = (row - 1) * pc::kColumns + column - 1;
  return static_cast<std::uint16_t>((i / pc::kColumns + 1) << 8 | ('A' + i % 26));
}

std::uint16_t ScreenCell(const pc::Machine& machine, int column, int row) {
  return static_cast<std::uint16_t>(test::AttrAt(machine, column, row) << 8 |
                                    test::CharAt(machine, column, row));
}

std::uint16_t Blank(std::uint8_t attr) {
  return static_cast<std::uint16_t>(attr << 8 | ' ');
}

struct DetectCase {
  const char* name;
  Adapter adapter;
  std::optional<std::uint8_t> display_code;
  std::uint8_t expected_adapter;
  std::uint16_t expected_segment;
};

TEST(DetectVideo, AdapterKindAndScreenMemory) {
  const DetectCase cases[] = {
      {"VGA colour", Adapter::VgaColor, {}, console::AdapterVgaColor, 0xB800},
      {"VGA mono", Adapter::VgaMono, {}, console::AdapterVgaMono, 0xB000},
      {"MCGA analog colour 0Ch", Adapter::McgaColor, {}, console::AdapterMcgaColor, 0xB800},
      {"display code FFh", Adapter::VgaColor, 0xFF, console::AdapterCga, 0xB800},
      {"display code 0Dh", Adapter::VgaColor, 0x0D, console::AdapterCga, 0xB800},
      {"MCGA mono 0Bh", Adapter::VgaColor, 0x0B, console::AdapterMcgaMono, 0xB000},
      {"MDA through 1Ah", Adapter::VgaColor, 0x01, console::AdapterMda, 0xB000},
      {"EGA colour", Adapter::EgaColor, {}, console::AdapterEgaColor, 0xB800},
      {"EGA mono", Adapter::EgaMono, {}, console::AdapterEgaMono, 0xB000},
      {"CGA by equipment word", Adapter::Cga, {}, console::AdapterCga, 0xB800},
      {"MDA by equipment word", Adapter::Mda, {}, console::AdapterMda, 0xB000},
  };
  for (const DetectCase& c : cases) {
    pc::Machine machine(ConfigFor(c.adapter, c.display_code));
    shell::Program program(machine);
    EXPECT_EQ(console::VideoAdapter(), c.expected_adapter) << c.name;
    EXPECT_EQ(console::ScreenMemory().segment, c.expected_segment) << c.name;
    EXPECT_EQ(console::ScreenMemory().offset, 0) << c.name;
    EXPECT_EQ(console::ScreenColumns(), 80) << c.name;
    EXPECT_EQ(console::ScreenRows(), 25) << c.name;
  }
}

TEST(DetectVideo, RowsFromTheBiosDataArea) {
  struct Case {
    int rows_minus_one;
    int expected_rows;
  };
  const Case cases[] = {{24, 25}, {49, 50}, {42, 43}, {0, 25},  {6, 25},
                        {7, 8},   {65, 66}, {66, 25}, {255, 25}};
  for (const Case& c : cases) {
    pc::Machine machine(test::QuietConfig());
    shell::Program program(machine);
    *machine.Memory(0x40, 0x84) = static_cast<std::uint8_t>(c.rows_minus_one);
    console::DetectVideo();
    EXPECT_EQ(console::ScreenRows(), c.expected_rows) << "data area byte " << c.rows_minus_one;
  }
}

// The cell operations behave the same whether they go to memory or, on a CGA, through the BIOS.
class CellPath : public ::testing::TestWithParam<Adapter> {
 protected:
  void SetUp() override {
    segment = console::ScreenMemory().segment;
    Label(machine, segment);
    console::MoveCursor(7, 9);
  }
  void ExpectCursorUnmoved() {
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 9);
    EXPECT_EQ(machine.Video().cursor_column, 6);
    EXPECT_EQ(machine.Video().cursor_row, 8);
  }
  pc::Machine machine{ConfigFor(GetParam())};
  shell::Program program{machine};
  std::uint16_t segment = 0xB800;
};

TEST_P(CellPath, ReadAndWriteOneCell) {
  EXPECT_EQ(ReadCell(1, 1), LabelCell(1, 1));
  EXPECT_EQ(ReadCell(80, 25), LabelCell(80, 25));
  EXPECT_EQ(ReadCell(33, 12), LabelCell(33, 12));
  WriteCell(33, 12, 0x4E41);
  EXPECT_EQ(ScreenCell(machine, 33, 12), 0x4E41);
  EXPECT_EQ(ScreenCell(machine, 32, 12), LabelCell(32, 12));
  EXPECT_EQ(ScreenCell(machine, 34, 12), LabelCell(34, 12));
  EXPECT_EQ(ReadCell(33, 12), 0x4E41);
  ExpectCursorUnmoved();
}

TEST_P(CellPath, InsertShiftsTheRestOfTheRowRight) {
  console::SetCurrentAttr(0x1F);
  InsertCell(5, 3, '*');
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(ScreenCell(machine, x, 3), LabelCell(x, 3)) << x;
  EXPECT_EQ(ScreenCell(machine, 5, 3), 0x1F2A);
  for (int x = 6; x <= 80; ++x) EXPECT_EQ(ScreenCell(machine, x, 3), LabelCell(x - 1, 3)) << x;
  EXPECT_EQ(ScreenCell(machine, 1, 4), LabelCell(1, 4));
  ExpectCursorUnmoved();
}

TEST_P(CellPath, DeleteShiftsTheRestOfTheRowLeft) {
  console::SetCurrentAttr(0x2A);
  DeleteCell(5, 3);
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(ScreenCell(machine, x, 3), LabelCell(x, 3)) << x;
  for (int x = 5; x <= 79; ++x) EXPECT_EQ(ScreenCell(machine, x, 3), LabelCell(x + 1, 3)) << x;
  EXPECT_EQ(ScreenCell(machine, 80, 3), Blank(0x2A));
  EXPECT_EQ(ScreenCell(machine, 1, 4), LabelCell(1, 4));
  ExpectCursorUnmoved();
}

TEST_P(CellPath, InsertAndDeleteAtTheLastColumnTouchOnlyThatCell) {
  console::SetCurrentAttr(0x1F);
  InsertCell(80, 6, '#');
  EXPECT_EQ(ScreenCell(machine, 80, 6), 0x1F23);
  EXPECT_EQ(ScreenCell(machine, 79, 6), LabelCell(79, 6));
  EXPECT_EQ(ScreenCell(machine, 1, 7), LabelCell(1, 7));
  console::SetCurrentAttr(0x30);
  DeleteCell(80, 6);
  EXPECT_EQ(ScreenCell(machine, 80, 6), Blank(0x30));
  EXPECT_EQ(ScreenCell(machine, 79, 6), LabelCell(79, 6));
  EXPECT_EQ(ScreenCell(machine, 1, 7), LabelCell(1, 7));
}

INSTANTIATE_TEST_SUITE_P(Adapters, CellPath,
                         ::testing::Values(Adapter::VgaColor, Adapter::Cga, Adapter::Mda),
                         [](const auto& info) {
                           switch (info.param) {
                             case Adapter::Cga:
                               return std::string("CgaThroughBios");
                             case Adapter::Mda:
                               return std::string("MdaDirect");
                             default:
                               return std::string("VgaDirect");
                           }
                         });

TEST(CellPathChoice, OnlyACgaGoesThroughTheBios) {
  pc::Machine vga(ConfigFor(Adapter::VgaColor));
  shell::Program on_vga(vga);
  EXPECT_FALSE(console::SnowGuard());
  pc::Machine cga(ConfigFor(Adapter::Cga));
  shell::Program on_cga(cga);
  EXPECT_TRUE(console::SnowGuard());
}

// Direct cells go where DetectVideo says the screen is: a monochrome answer on a colour card sends
// them to B000h, which the colour screen does not show.
TEST(CellPathChoice, DirectCellsGoToScreenMemory) {
  pc::Machine machine(ConfigFor(Adapter::VgaColor, 0x01));
  shell::Program program(machine);
  WriteCell(2, 1, 0x1E41);
  EXPECT_EQ(machine.Memory(0xB000, 2)[0], 'A');
  EXPECT_EQ(machine.Memory(0xB000, 2)[1], 0x1E);
  EXPECT_EQ(test::CharAt(machine, 2, 1), ' ');
  EXPECT_EQ(ReadCell(2, 1), 0x1E41);
}

class Rectangles : public ::testing::Test {
 protected:
  void SetUp() override {
    Label(machine, 0xB800);
    console::SetCurrentAttr(0x5C);
  }
  void ExpectRowLabelled(int row, int from_row) {
    for (int x = 1; x <= 80; ++x)
      ASSERT_EQ(ScreenCell(machine, x, row), LabelCell(x, from_row)) << "row " << row << " x " << x;
  }
  void ExpectRowBlank(int row, std::uint8_t attr) {
    for (int x = 1; x <= 80; ++x)
      ASSERT_EQ(ScreenCell(machine, x, row), Blank(attr)) << "row " << row << " x " << x;
  }
  pc::Machine machine{test::QuietConfig()};
  shell::Program program{machine};
};

TEST_F(Rectangles, FillHoldsTheFarCornerInsideTheWindow) {
  FillRegion(1, 1, 200, 3, ' ');
  for (int row = 1; row <= 3; ++row) ExpectRowBlank(row, 0x5C);
  ExpectRowLabelled(4, 4);
  FillRegion(70, 24, 90, 200, 'x');
  for (int x = 70; x <= 80; ++x) {
    EXPECT_EQ(ScreenCell(machine, x, 24), 0x5C78);
    EXPECT_EQ(ScreenCell(machine, x, 25), 0x5C78);
  }
  EXPECT_EQ(ScreenCell(machine, 69, 24), LabelCell(69, 24));
  // Nothing spills into the memory after the last row.
  for (int offset = pc::kScreenBytes; offset < pc::kScreenBytes + 2 * 80; ++offset)
    EXPECT_EQ(*machine.Memory(0xB800, static_cast<std::uint16_t>(offset)), 0) << offset;
}

TEST_F(Rectangles, FillIncludesBothCorners) {
  FillRegion(3, 5, 4, 6, '.');
  EXPECT_EQ(ScreenCell(machine, 3, 5), 0x5C2E);
  EXPECT_EQ(ScreenCell(machine, 4, 6), 0x5C2E);
  EXPECT_EQ(ScreenCell(machine, 2, 5), LabelCell(2, 5));
  EXPECT_EQ(ScreenCell(machine, 5, 6), LabelCell(5, 6));
  EXPECT_EQ(ScreenCell(machine, 3, 7), LabelCell(3, 7));
}

TEST_F(Rectangles, FillWithTheFarCornerBeforeTheNearWritesNothing) {
  FillRegion(1, 5, 80, 4, ' ');
  FillRegion(10, 1, 9, 25, ' ');
  for (int row = 1; row <= 25; ++row) ExpectRowLabelled(row, row);
}

TEST_F(Rectangles, ScrollUpRemovesALineAndBlanksTheBottom) {
  ScrollRegionUp(1, 11, 80, 25, 1);
  for (int row = 1; row <= 10; ++row) ExpectRowLabelled(row, row);
  for (int row = 11; row <= 24; ++row) ExpectRowLabelled(row, row + 1);
  ExpectRowBlank(25, 0x5C);
}

TEST_F(Rectangles, ScrollDownOpensLinesAtTheTop) {
  ScrollRegionDown(1, 10, 80, 25, 2);
  for (int row = 1; row <= 9; ++row) ExpectRowLabelled(row, row);
  ExpectRowBlank(10, 0x5C);
  ExpectRowBlank(11, 0x5C);
  for (int row = 12; row <= 25; ++row) ExpectRowLabelled(row, row - 2);
}

TEST_F(Rectangles, ScrollOfAPartRectangle) {
  ScrollRegionUp(11, 2, 20, 4, 1);
  EXPECT_EQ(ScreenCell(machine, 11, 2), LabelCell(11, 3));
  EXPECT_EQ(ScreenCell(machine, 20, 3), LabelCell(20, 4));
  EXPECT_EQ(ScreenCell(machine, 11, 4), Blank(0x5C));
  EXPECT_EQ(ScreenCell(machine, 10, 2), LabelCell(10, 2));
  EXPECT_EQ(ScreenCell(machine, 21, 2), LabelCell(21, 2));
  EXPECT_EQ(ScreenCell(machine, 11, 5), LabelCell(11, 5));
}

TEST_F(Rectangles, ScrollByNoLinesBlanksTheWholeRectangle) {
  ScrollRegionUp(1, 3, 200, 5, 0);
  for (int row = 3; row <= 5; ++row) ExpectRowBlank(row, 0x5C);
  ExpectRowLabelled(2, 2);
  ExpectRowLabelled(6, 6);
}

TEST_F(Rectangles, UpsideDownScrollGoesToTheBiosWhichIgnoresIt) {
  ScrollRegionUp(1, 12, 80, 5, 1);
  ScrollRegionDown(30, 1, 10, 25, 1);
  for (int row = 1; row <= 25; ++row) ExpectRowLabelled(row, row);
}

}  // namespace
