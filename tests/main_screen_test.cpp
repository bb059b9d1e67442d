// The main screen's art: the cells every drawing of it must keep, and the art around the content
// window, which no section may write over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/main_art.h"
#include "program/ansi/art.h"
#include "program/main_screen/content_window.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using test::AttrAt;
using test::CharAt;

constexpr int kFrameLeft = 13, kFrameRight = 53, kFrameTop = 7, kFrameBottom = 15;
constexpr std::uint8_t kYellow = 14;

bool IsBlock(std::uint8_t ch) {
  return ch == 0xDB || ch == 0xDC || ch == 0xDF;
}

// What a cell shows on black: nothing, or a block in black.
bool IsBlank(std::uint8_t ch, std::uint8_t attr) {
  bool background = (attr & 0x70) != 0;
  if (ch == ' ' || ch == 0 || ch == 0xFF) return !background;
  return ch == 0xDB && (attr & 0x0F) == 0;
}

bool InContentWindow(int column, int row) {
  using namespace main_screen;
  return column >= kContentLeft && column < kContentLeft + kContentWidth && row >= kContentTop &&
         row <= kContentBottom;
}

class MainScreenTest : public ::testing::Test {
 protected:
  MainScreenTest() : machine(test::QuietConfig()) {}
  pc::Machine machine;
  shell::Program program{machine};
};

TEST_F(MainScreenTest, TheArtFillsRowsOneToTwentyFourAndNeverColumnEighty) {
  ansi::DrawArt(assets::MainArt);
  // At row 25, column 1 (the machine counts from 0): the screen never scrolled.
  EXPECT_EQ(machine.Video().cursor_column, 0);
  EXPECT_EQ(machine.Video().cursor_row, 24);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(CharAt(machine, 80, row), ' ') << "row " << row;
    EXPECT_EQ(AttrAt(machine, 80, row) & 0x70, 0) << "row " << row;
  }
  for (int column = 1; column <= 80; ++column)
    EXPECT_TRUE(IsBlank(CharAt(machine, column, 25), AttrAt(machine, column, 25))) << column;
}

TEST_F(MainScreenTest, TheMenuFrameLabelsAndDateStandInTheirPlaces) {
  shell::DrawMainScreen();
  for (int column = kFrameLeft; column <= kFrameRight; ++column)
    for (int row : {kFrameTop, kFrameBottom}) {
      EXPECT_TRUE(IsBlock(CharAt(machine, column, row))) << column << "," << row;
      EXPECT_EQ(AttrAt(machine, column, row) & 0x0F, kYellow) << column << "," << row;
    }
  for (int row = 8; row <= 13; ++row)
    for (int column : {kFrameLeft, kFrameRight}) {
      EXPECT_EQ(CharAt(machine, column, row), 0xDB) << column << "," << row;
      EXPECT_EQ(AttrAt(machine, column, row) & 0x0F, kYellow) << column << "," << row;
    }
  const char* labels[] = {"1. Group History",    "2. Members List", "3. Board Information",
                          "4. Application Form", "5. Greetingz",    "6. Back to Reality"};
  for (int i = 0; i < 6; ++i) {
    const std::string label = labels[i];
    const int row = 8 + i;
    EXPECT_EQ(test::Row(machine, row).substr(14, label.size()), label);
    for (int column = 15; column < 15 + static_cast<int>(label.size()); ++column)
      EXPECT_EQ(AttrAt(machine, column, row), 0x08) << label << " at " << column;
    // Inside the frame nothing but the label: the bar is drawn over the rest.
    for (int column = 15 + static_cast<int>(label.size()); column < kFrameRight; ++column)
      EXPECT_TRUE(IsBlank(CharAt(machine, column, row), AttrAt(machine, column, row)))
          << label << " at " << column;
  }
  EXPECT_EQ(test::Row(machine, 20).substr(49, 8), "15-07-97");
  EXPECT_EQ(AttrAt(machine, 50, 20), 0x08);
}

// The program changes colours 1 and 3 as it runs (dim text, the pulsing bar): art in them would
// fade and pulse with the sections.
TEST_F(MainScreenTest, TheArtUsesNeitherColourOneNorThree) {
  shell::DrawMainScreen();
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      std::uint8_t ch = CharAt(machine, column, row), attr = AttrAt(machine, column, row);
      int foreground = attr & 0x0F, background = (attr >> 4) & 7;
      bool shows_foreground = ch != ' ' && ch != 0 && ch != 0xFF;
      bool shows_background = ch != 0xDB;
      if (shows_foreground) {
        EXPECT_NE(foreground, 1) << column << "," << row;
        EXPECT_NE(foreground, 3) << column << "," << row;
      }
      if (shows_background) {
        EXPECT_NE(background, 1) << column << "," << row;
        EXPECT_NE(background, 3) << column << "," << row;
      }
    }
}

// Blanking the window also clears one cell past its edge, (60,12): the art has to leave it empty.
TEST_F(MainScreenTest, BlankingTheContentWindowTakesNoArtAroundIt) {
  shell::DrawMainScreen();
  const std::string before = test::Screen(machine);
  main_screen::BlankContentWindow();
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = 2 * ((row - 1) * 80 + column - 1);
      const auto ch = static_cast<std::uint8_t>(before[at]);
      const auto attr = static_cast<std::uint8_t>(before[at + 1]);
      if (InContentWindow(column, row)) {
        EXPECT_TRUE(IsBlank(CharAt(machine, column, row), AttrAt(machine, column, row)))
            << column << "," << row;
      } else if (CharAt(machine, column, row) != ch || AttrAt(machine, column, row) != attr) {
        EXPECT_TRUE(IsBlank(ch, attr)) << "the blanking takes the art at " << column << "," << row;
      }
    }
}

// ---- the art around the window against every section ------------------------------------------

const std::string kMenuUp = "wait 130\n";

std::string MenuItem(int item) {
  return kMenuUp + test::Press("down", item - 1) + "key enter\nwait 100\n";
}

std::string RoleForm(int role) {
  return MenuItem(4) + test::Press("down", role - 1) + "key enter\nwait 90\n" +
         test::Press("enter", 9) + "wait 60\n";
}

struct Section {
  std::string name;
  std::string script;
};

std::vector<Section> EverySection() {
  std::vector<Section> sections = {
      {"history", MenuItem(1)},
      {"history at its end", MenuItem(1) + test::Press("down", 26)},
      {"greetings", MenuItem(5)},
      {"members list", MenuItem(2)},
      {"board list", MenuItem(3)},
      {"role menu", MenuItem(4)},
      {"general form", MenuItem(4) + "key enter\nwait 90\n"},
      {"general form saving", MenuItem(4) + "key enter\nwait 90\nkey f10\nwait 50\n"},
  };
  for (int member = 1; member <= 5; ++member)
    sections.push_back({"member card " + std::to_string(member),
                        MenuItem(2) + test::Press("down", member - 1) + "key enter\nwait 100\n"});
  for (int board = 1; board <= 3; ++board)
    sections.push_back({"board card " + std::to_string(board),
                        MenuItem(3) + test::Press("down", board - 1) + "key enter\nwait 100\n"});
  for (int role = 1; role <= 6; ++role) {
    sections.push_back({"role form " + std::to_string(role), RoleForm(role)});
    sections.push_back(
        {"role form " + std::to_string(role) + " saving", RoleForm(role) + "key f10\nwait 50\n"});
  }
  return sections;
}

TEST(MainScreenArt, NoSectionWritesOverTheArtOutsideTheContentWindow) {
  test::ProgramRun menu(kMenuUp + "wait 10\n", test::QuietConfig());
  ASSERT_EQ(menu.status, 3);
  for (const Section& section : EverySection()) {
    test::ProgramRun run(section.script, test::QuietConfig());
    ASSERT_EQ(run.status, 3) << section.name << ": the script should end inside the section";
    int written = 0;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        if (InContentWindow(column, row)) continue;
        std::uint8_t ch = CharAt(menu.machine, column, row);
        std::uint8_t attr = AttrAt(menu.machine, column, row);
        if (CharAt(run.machine, column, row) == ch && AttrAt(run.machine, column, row) == attr)
          continue;
        ++written;
        EXPECT_TRUE(IsBlank(ch, attr))
            << section.name << " writes over the art at " << column << "," << row;
      }
    // The widest lines reach past the window: the general form's bracket on row 12, the Distro
    // form's last field on row 17. They must still be seen to land.
    if (section.name == "general form") {
      EXPECT_GT(written, 0) << section.name;
    }
    if (section.name == "role form 5") {
      EXPECT_GE(written, 3) << section.name;
    }
  }
}

}  // namespace
