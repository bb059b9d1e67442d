#include <gtest/gtest.h>

#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

using namespace console;

class PaletteTest : public ::testing::Test {
 protected:
  PaletteTest() : machine(test::QuietConfig(), &recorder) {}
  test::FrameRecorder recorder;
  pc::Machine machine;
  shell::Program program{machine};
};

TEST_F(PaletteTest, SetAndGetGoThroughThePorts) {
  SetDacColor(3, 10, 20, 30);
  EXPECT_EQ(machine.Video().dac[3], (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(GetDacColor(3), (DacColor{10, 20, 30}));
  EXPECT_EQ(GetDacColor(4), (DacColor{42, 0, 0}));
}

TEST_F(PaletteTest, FadeOutTakesOneStepAFrameAndLeavesEntryZero) {
  SetDacColor(0, 10, 10, 10);
  SetDacColor(9, 63, 30, 0);
  FadeOut();
  ASSERT_EQ(recorder.dacs.size(), 64u);
  // Frame k shows the palette after k - 1 steps.
  for (int k = 1; k <= 64; ++k) {
    const auto& dac = recorder.dacs[k - 1];
    EXPECT_EQ(dac[9][0], 63 - (k - 1)) << "frame " << k;
    EXPECT_EQ(dac[9][1], std::max(0, 30 - (k - 1))) << "frame " << k;
    EXPECT_EQ(dac[0][0], 10) << "frame " << k;
  }
  for (int entry = 1; entry < 256; ++entry)
    EXPECT_EQ(machine.Video().dac[entry], (std::array<std::uint8_t, 3>{0, 0, 0})) << entry;
  EXPECT_EQ(machine.Video().dac[0], (std::array<std::uint8_t, 3>{10, 10, 10}));
}

TEST_F(PaletteTest, FadeInReachesTheSavedPaletteAndNeverDarkens) {
  SavePalette();
  BlackPalette();
  SetDacColor(12, 63, 63, 63);  // brighter than saved (63, 21, 21)
  FadeIn();
  for (int entry = 0; entry < 256; ++entry) {
    DacColor c = GetDacColor(static_cast<std::uint8_t>(entry));
    if (entry == 12) {
      EXPECT_EQ(c, (DacColor{63, 63, 63}));
    } else {
      EXPECT_EQ(c, SavedPalette()[entry]) << entry;
    }
  }
  // 1 frame for the black palette, 64 for the fade; each fade step after a retrace and 5 ms.
  ASSERT_EQ(recorder.dacs.size(), 65u);
  EXPECT_EQ(recorder.dacs[2][7][0], 1);
  EXPECT_EQ(recorder.dacs[44][7][0], 42);
}

TEST_F(PaletteTest, FadeInAfterAFullFadeOutEndsOnTheSavedPalette) {
  SavePalette();
  FadeOut();
  FadeIn();
  for (int entry = 0; entry < 256; ++entry)
    EXPECT_EQ(GetDacColor(static_cast<std::uint8_t>(entry)), SavedPalette()[entry]) << entry;
}

TEST_F(PaletteTest, WaitRetraceDuringARetraceWaitsForTheNextOne) {
  WaitRetrace(8);
  pc::Dots first = machine.Now();
  EXPECT_NE(machine.In(0x3DA) & 8, 0);
  WaitRetrace(8);
  EXPECT_EQ(machine.Now() - first, pc::kDotsPerFrame);
  WaitMs(3);
  WaitRetrace(8);
  EXPECT_EQ(machine.Now() - first, 2 * pc::kDotsPerFrame);
}

}  // namespace
