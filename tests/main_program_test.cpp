#include <gtest/gtest.h>

#include "assets/main_art.h"
#include "program/main_screen/menu.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "program/ansi/art.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using test::AttrAt;
using test::ProgramRun;

// The main screen is up and pulsing from frame 129: 64 fade-out frames, 64 fade-in frames.
constexpr int kFirstPulseFrame = 129;

std::string Settle() {
  return "wait " + std::to_string(kFirstPulseFrame) + "\n";
}

int BarRow(const pc::Machine& machine) {
  for (int row = 8; row <= 13; ++row)
    if (AttrAt(machine, 17, row) == 0x30) return row;
  return 0;
}

// An MCGA has no snow to guard against: every colour-table change and every cell lands on the same
// frame as on a VGA, the opening, a pager scroll and a card included.
TEST(MainProgram, RunsFrameForFrameOnAnMcgaAsOnAVga) {
  const std::string tour = Settle() +
                           "key enter\nwait 100\nkey down\nwait 3\nkey down\nwait 3\n"
                           "key esc\nwait 80\nkey down\nwait 3\nkey enter\nwait 100\nkey enter\n"
                           "wait 100\nkey esc\nwait 60\nkey esc\nwait 80\nkey esc\n";
  std::vector<std::uint64_t> screens[2];
  std::vector<test::Dac> dacs[2];
  const pc::Adapter adapters[2] = {pc::Adapter::VgaColor, pc::Adapter::McgaColor};
  for (int i = 0; i < 2; ++i) {
    pc::MachineConfig config = test::QuietConfig();
    config.adapter = adapters[i];
    ProgramRun run(tour, config);
    EXPECT_EQ(run.status, 0) << run.message;
    dacs[i] = run.recorder.dacs;
    screens[i] = run.recorder.screens;
  }
  ASSERT_EQ(dacs[0].size(), dacs[1].size());
  for (std::size_t f = 0; f < dacs[0].size(); ++f) {
    ASSERT_EQ(dacs[0][f], dacs[1][f]) << "colours of frame " << f + 1;
    ASSERT_EQ(screens[0][f], screens[1][f]) << "cells of frame " << f + 1;
  }
}

TEST(MainProgram, StartsFromTheDosScreenFadesAndPulses) {
  pc::MachineConfig config = test::QuietConfig();
  config.dos_prompt = true;
  ProgramRun run(Settle() + "wait 200\nkey esc\n", config);
  EXPECT_EQ(run.status, 0);
  const auto& dacs = run.recorder.dacs;
  ASSERT_GT(dacs.size(), 400u);
  // Frames 1-64 fade the prompt out (entry 7 is its grey), entry 0 untouched.
  EXPECT_EQ(dacs[0][7][0], 42);
  EXPECT_EQ(dacs[20][7][0], 22);
  EXPECT_EQ(dacs[64][7][0], 0);
  // Then the main screen fades in, reaching the saved palette on frame 129.
  EXPECT_EQ(dacs[64 + 22][63][0], 22);  // frame 65 + k shows k steps
  EXPECT_EQ(dacs[kFirstPulseFrame - 1][63], (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(dacs[kFirstPulseFrame - 1][4], (std::array<std::uint8_t, 3>{42, 0, 0}));
  // The bar's colour breathes: 63 down to 20 (twice), back up to 63 (once), 87 frames a cycle.
  std::vector<int> levels;
  for (int f = kFirstPulseFrame; f < kFirstPulseFrame + 90; ++f) {
    const auto& entry = dacs[f - 1][3];
    EXPECT_EQ(entry[0], entry[1]);
    EXPECT_EQ(entry[0], entry[2]);
    levels.push_back(entry[0]);
  }
  EXPECT_EQ(levels[0], 63);
  EXPECT_EQ(levels[1], 62);
  EXPECT_EQ(levels[43], 20);
  EXPECT_EQ(levels[44], 20);
  EXPECT_EQ(levels[45], 21);
  EXPECT_EQ(levels[86], 62);
  EXPECT_EQ(levels[87], 63);
  EXPECT_EQ(levels[88], 62);
}

TEST(MainProgram, CursorKeysMoveTheBarWithinTheSixItems) {
  struct Case {
    std::string keys;
    int row;
  };
  const Case cases[] = {
      {"", 8},
      {"key down\n", 9},
      {"key down\nwait 2\nkey down\nwait 2\nkey up\n", 9},
      {"key up\n", 8},  // Up on the first item moves nothing
      {"key down\nwait 1\nkey down\nwait 1\nkey down\nwait 1\nkey down\nwait 1\nkey down\nwait "
       "1\nkey down\nwait 1\nkey down\n",
       13},  // Down stops on the last
      {"type xyz\n", 8},
  };
  for (const Case& c : cases) {
    ProgramRun run(Settle() + c.keys + "wait 20\n", test::QuietConfig());
    // The script ended on the pulsing menu, so the run ended there.
    EXPECT_EQ(run.status, 3) << c.keys;
    EXPECT_EQ(BarRow(run.machine), c.row) << c.keys;
    for (int row = 8; row <= 13; ++row)
      if (row != c.row) {
        EXPECT_EQ(AttrAt(run.machine, 18, row), 0x08) << c.keys << " row " << row;
      }
  }
}

TEST(MainProgram, EscAndTheLastItemBothRunTheExit) {
  for (const std::string& leave : {std::string("key esc\n"), std::string("key up\nwait 1\n") + [] {
                                     std::string keys;
                                     for (int i = 0; i < 5; ++i) keys += "key down\nwait 1\n";
                                     return keys;
                                   }() + "key enter\n"}) {
    ProgramRun run(Settle() + leave + "wait 400\n", test::QuietConfig());
    EXPECT_EQ(run.status, 0) << run.message;
    EXPECT_EQ(test::Row(run.machine, 1).substr(0, 40), test::kClosingLine1);
    EXPECT_EQ(test::Row(run.machine, 2).substr(0, 28), test::kClosingLine2);
    EXPECT_EQ(AttrAt(run.machine, 1, 1), 0x0F);
    EXPECT_EQ(AttrAt(run.machine, 1, 2), 0x0E);
    EXPECT_EQ(run.machine.Video().cursor_row, 2);
    // The exit fades the lines in to the default palette.
    EXPECT_EQ(run.machine.Video().dac[63], (std::array<std::uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(run.machine.Video().dac[3], (std::array<std::uint8_t, 3>{0, 42, 42}));
    EXPECT_FALSE(run.machine.Video().CursorHidden());
  }
}

TEST(MainProgram, ExitDropsOneWaitingCharacterAndLeavesTheRest) {
  ProgramRun run(Settle() + "key esc\nkey a\nkey b\nwait 400\n", test::QuietConfig());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.machine.KeysBuffered(), 1);
}

TEST(MainProgram, MainScreenGoesOutAsTwentyFiveWritesAndTwentyFourLines) {
  int writes = 0;
  int lines = 0;
  for (const console::ArtString& piece : assets::MainArt) (piece.line_end ? lines : writes)++;
  EXPECT_EQ(writes, 25);
  EXPECT_EQ(lines, 24);
}

// Restored whole, they stand on the screen at the exit (above).
TEST(MainProgram, ClosingLinesAreStoredScrambled) {
  const std::string first(test::kClosingLine1), second(test::kClosingLine2);
  std::ifstream program(ZEM_BINARY, std::ios::binary);
  ASSERT_TRUE(program) << ZEM_BINARY;
  const std::string bytes(std::istreambuf_iterator<char>(program), {});
  EXPECT_EQ(bytes.find(first.substr(0, 12)), std::string::npos) << "readable in the program file";
  EXPECT_EQ(bytes.find(second.substr(0, 12)), std::string::npos) << "readable in the program file";
}

TEST(MainProgram, MenuItemsAreHeldAtTheirFullWidth) {
  const char* labels[] = {
      "Group History",   "Members List",  "Board Information", "Application Form",  "Greetingz",
      "Back to Reality", "Coder",         "VGA Artist",        "ANSi/ASCii Artist", "Musician",
      "Distro",          "Trader/Courier"};
  for (int row = 1; row <= 12; ++row) {
    std::string_view item = main_screen::MenuItem(row);
    EXPECT_EQ(item.size(), 35u);
    EXPECT_EQ(item.substr(0, 1 + std::strlen(labels[row - 1])), std::string(" ") + labels[row - 1]);
    EXPECT_EQ(item.find_last_not_of(' '), std::strlen(labels[row - 1]));
  }
}

}  // namespace
