/*
 * Drives the program with key scripts and checks the role menu in the state where each run stops.
 * The scripts are joined from pieces that lead from the main menu into the role menu and on into a
 * form. Text and attributes are read from the final machine, the flash and the fade from the
 * colour tables recorded for each frame. The waits therefore decide which moment a test sees.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/main_screen/menu.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using test::AttrAt;
using test::ProgramRun;

constexpr std::uint8_t kBar = 0x30;
constexpr std::uint8_t kUnselected = 0x08;

// Two frames pass after each press before the next one. A count of zero gives an empty string, so
// ChooseRole(1) presses Enter without moving.
std::string Keys(const std::string& name, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += "key " + name + "\nwait 2\n";
  return keys;
}

// From the pulsing main menu to the role menu, its opening flash over.
std::string OpenRoleMenu() {
  // The moves go in at frames 130, 132 and 134 and Enter at 136; the 70 frames after it outlast
  // the 63-step fall of the flash.
  return "wait 130\n" + Keys("down", 3) + "key enter\nwait 70\n";
}

// Enter on a role, and the general form faded in.
std::string ChooseRole(int role) {
  return Keys("down", role - 1) + "key enter\nwait 90\n";
}

// Returns 0 when no row has the bar, which cannot pass for a role because ExpectRoleMenu wants at
// least row 8.
int BarRow(const pc::Machine& machine) {
  for (int row = 8; row <= 13; ++row)
    if (AttrAt(machine, 17, row) == kBar) return row;
  return 0;
}

std::string MenuCells(const pc::Machine& machine, int row) {
  return test::Row(machine, row).substr(16, 35);
}

// Role r stands on row r + 7 and is item 6 + r: role 2 must show item 8 on row 9. The unselected
// check catches a bar left behind by a move.
void ExpectRoleMenu(const ProgramRun& run, int role) {
  EXPECT_EQ(run.status, 3) << run.message;
  EXPECT_EQ(BarRow(run.machine), role + 7);
  for (int r = 1; r <= 6; ++r) {
    EXPECT_EQ(MenuCells(run.machine, r + 7), main_screen::MenuItem(6 + r)) << "role " << r;
    if (r != role) {
      EXPECT_EQ(AttrAt(run.machine, 17, r + 7), kUnselected) << "role " << r;
    }
  }
}

// The frame (an index into the recorder's colour tables) from which entry 0 runs down from 62
// to 0, one step a frame; -1 if it never does.
int FlashStart(const ProgramRun& run, int from_frame) {
  const auto& dacs = run.recorder.dacs;
  // The fall takes 63 entries, so one cut off by the end of the recording does not count.
  for (std::size_t i = static_cast<std::size_t>(from_frame); i + 63 <= dacs.size(); ++i) {
    bool flash = true;
    for (int k = 0; k < 63 && flash; ++k) {
      const auto& entry = dacs[i + static_cast<std::size_t>(k)][0];
      flash = entry[0] == 62 - k && entry[1] == 62 - k && entry[2] == 62 - k;
    }
    if (flash) return static_cast<int>(i);
  }
  return -1;
}

TEST(RoleMenu, OpensOverTheMainMenuOnRoleOneUnderAWhiteFlash) {
  ProgramRun run(OpenRoleMenu(), test::QuietConfig());
  ExpectRoleMenu(run, 1);
  // The flash begins once the menu has taken the Enter, after the three moves.
  EXPECT_NE(FlashStart(run, 130), -1);
  EXPECT_EQ(run.machine.Video().dac[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(RoleMenu, CursorKeysMoveTheBarWithinTheSixRoles) {
  struct Case {
    std::string keys;
    int role;
  };
  // Presses past an end must not be stored up: five downs reach role 6, a sixth is dropped, and
  // one up then gives role 5.
  const Case cases[] = {
      {"", 1},
      {Keys("down", 1), 2},
      {Keys("up", 1), 1},  // Up on role 1 moves nothing
      {Keys("down", 3) + Keys("up", 1), 3},
      {Keys("down", 8), 6},  // Down stops on role 6
      {Keys("down", 5) + Keys("down", 1) + Keys("up", 1), 5},
      {"type xyz\nwait 5\n", 1},  // other keys are taken and ignored
  };
  for (const Case& c : cases) {
    ProgramRun run(OpenRoleMenu() + c.keys + "wait 10\n", test::QuietConfig());
    SCOPED_TRACE(c.keys);
    ExpectRoleMenu(run, c.role);
  }
}

TEST(RoleMenu, EscReturnsToTheMainMenuWhichStaysOpen) {
  ProgramRun run(OpenRoleMenu() + "key esc\nwait 100\n", test::QuietConfig());
  EXPECT_EQ(run.status, 3) << "the program ended: " << run.message;
  for (int item = 1; item <= 6; ++item)
    EXPECT_EQ(MenuCells(run.machine, item + 7), main_screen::MenuItem(item)) << "item " << item;
  EXPECT_EQ(BarRow(run.machine), 11);  // still on Application Form
}

TEST(RoleMenu, EscInEitherFormReturnsToTheRoleMenuAndOnlyThenToTheMainMenu) {
  const std::string to_role_form = Keys("enter", 9) + "wait 50\n";
  for (const std::string& form : {std::string(), to_role_form}) {
    SCOPED_TRACE(form.empty() ? "general form" : "role form");
    ProgramRun in_menu(OpenRoleMenu() + ChooseRole(2) + form + "key esc\nwait 80\n",
                       test::QuietConfig());
    ExpectRoleMenu(in_menu, 2);
    ProgramRun in_main(
        OpenRoleMenu() + ChooseRole(2) + form + "key esc\nwait 80\nkey esc\nwait 100\n",
        test::QuietConfig());
    EXPECT_EQ(in_main.status, 3);
    EXPECT_EQ(MenuCells(in_main.machine, 8), main_screen::MenuItem(1));
    EXPECT_EQ(BarRow(in_main.machine), 11);
  }
}

TEST(RoleMenu, AfterTheFormsTheSameRoleComesBackFadingInFromBlack) {
  ProgramRun run(OpenRoleMenu() + ChooseRole(3) + "key esc\nwait 70\n", test::QuietConfig());
  ExpectRoleMenu(run, 3);
  const auto& dacs = run.recorder.dacs;
  ASSERT_GE(dacs.size(), 3u);
  // The run stops inside the fade, so this component is still low and one above the frame before.
  // A finished fade would give two equal values and fail.
  int last = dacs[dacs.size() - 1][3][0];
  int before = dacs[dacs.size() - 2][3][0];
  EXPECT_LT(last, 20);
  EXPECT_EQ(last, before + 1);
}

// The bar was on role 3 when Esc left the menu, so landing on role 1 shows that the position is
// not kept here, unlike on the way back from a form.
TEST(RoleMenu, OpensAgainOnRoleOne) {
  ProgramRun run(OpenRoleMenu() + Keys("down", 2) + "key esc\nwait 100\nkey enter\nwait 70\n",
                 test::QuietConfig());
  ExpectRoleMenu(run, 1);
}

}  // namespace
