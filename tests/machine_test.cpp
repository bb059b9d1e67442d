#include <gtest/gtest.h>

#include "frontends/host/real_time.h"
#include "pc/machine.h"
#include "tests/support.h"

namespace {

using pc::Adapter;
using pc::Machine;
using pc::VideoRegs;

TEST(MachineDac, WritesAndReadsThroughTheIndexAndComponentCounter) {
  Machine machine(test::QuietConfig());
  machine.Out(0x3C8, 10);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 0xFF}) machine.Out(0x3C9, v);
  EXPECT_EQ(machine.Video().dac[10], (std::array<std::uint8_t, 3>{1, 2, 3}));
  // The index moved on by itself, and only six bits of a component are kept.
  EXPECT_EQ(machine.Video().dac[11], (std::array<std::uint8_t, 3>{4, 5, 0x3F}));
  machine.Out(0x3C7, 10);
  EXPECT_EQ(machine.In(0x3C7), 3);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(machine.In(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 5, 0x3F}));
  // A new index restarts the component counter, whatever was half written.
  machine.Out(0x3C8, 20);
  machine.Out(0x3C9, 9);
  machine.Out(0x3C8, 21);
  for (std::uint8_t v : {7, 8, 9}) machine.Out(0x3C9, v);
  EXPECT_EQ(machine.Video().dac[21], (std::array<std::uint8_t, 3>{7, 8, 9}));
  EXPECT_EQ(machine.Video().dac[20], (std::array<std::uint8_t, 3>{42, 21, 0}));
}

TEST(MachineDac, ModeThreeStartsWithTheEgaColoursAndBlackAbove) {
  Machine machine(test::QuietConfig());
  const auto& dac = machine.Video().dac;
  EXPECT_EQ(dac[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(dac[1], (std::array<std::uint8_t, 3>{0, 0, 42}));
  EXPECT_EQ(dac[7], (std::array<std::uint8_t, 3>{42, 42, 42}));
  EXPECT_EQ(dac[20], (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(dac[56], (std::array<std::uint8_t, 3>{21, 21, 21}));
  EXPECT_EQ(dac[63], (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(dac[64], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(dac[255], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(machine.Video().attribute_palette[6], 20);
  EXPECT_EQ(machine.Video().attribute_palette[8], 56);
}

TEST(MachineClock, RetraceBitFollowsTheFrameClock) {
  Machine machine(test::QuietConfig());
  // 70.087 frames a second.
  EXPECT_NEAR(static_cast<double>(pc::kDotClockHz) / pc::kDotsPerFrame, 70.087, 0.001);
  EXPECT_EQ(machine.StatusAt(0) & pc::kStatusRetrace, 0);
  EXPECT_NE(machine.StatusAt(412 * 900) & pc::kStatusRetrace, 0);
  EXPECT_NE(machine.StatusAt(414 * 900 - 1) & pc::kStatusRetrace, 0);
  EXPECT_EQ(machine.StatusAt(414 * 900) & pc::kStatusRetrace, 0);
  EXPECT_EQ(machine.StatusAt(719) & pc::kStatusDisplayOff, 0);
  EXPECT_NE(machine.StatusAt(720) & pc::kStatusDisplayOff, 0);
  EXPECT_NE(machine.StatusAt(400 * 900) & pc::kStatusDisplayOff, 0);
}

TEST(MachineClock, StatusWaitsLandOnRetraceEdgesAndPassFrames) {
  test::FrameRecorder recorder;
  Machine machine(test::QuietConfig(), &recorder);
  machine.WaitStatus(pc::kStatusRetrace, false);  // wait for a retrace to begin
  EXPECT_EQ(machine.Now(), 412 * 900);
  EXPECT_EQ(machine.FrameCount(), 1);
  // Already in the retrace: the wait for its end, then for the next one.
  machine.WaitStatus(pc::kStatusRetrace, true);
  EXPECT_EQ(machine.Now(), 414 * 900);
  machine.WaitStatus(pc::kStatusRetrace, false);
  EXPECT_EQ(machine.Now(), 412 * 900 + pc::kDotsPerFrame);
  EXPECT_EQ(machine.FrameCount(), 2);
  EXPECT_EQ(recorder.dacs.size(), 2u);
  machine.WaitMs(1000);
  EXPECT_EQ(machine.FrameCount(), 72);  // 1 s is 70.087 frames
}

TEST(MachineClock, DosClockStartsWhereSetAndRunsWithTheMachine) {
  pc::MachineConfig config = test::QuietConfig();
  config.clock = pc::DosDateTime{1999, 12, 31, 23, 59, 59, 50};
  Machine machine(config);
  pc::DosDateTime t = machine.DosClock();
  EXPECT_EQ(t.year, 1999);
  EXPECT_EQ(t.weekday, 5);  // a Friday
  EXPECT_EQ(t.hundredths, 50);
  machine.WaitMs(600);
  t = machine.DosClock();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(t.weekday, 6);
}

// A stall of the host (a stopped process, a suspended laptop): the machine does not race through
// the frames it missed, but the DOS clock, which stamps the application file, keeps the host's
// time.
TEST(MachineClock, InRealTimeTheDosClockFollowsTheHostAcrossAStall) {
  std::int64_t wall_ns = 0;
  struct Paced : pc::Host {
    host::RealTimeClock clock;
    explicit Paced(std::int64_t& wall)
        : clock([&wall] { return wall; }, [&wall](std::int64_t ns) { wall += ns; }) {}
    void Frame(pc::Machine& machine) override { clock.Pace(machine); }
  } paced(wall_ns);
  pc::MachineConfig config = test::QuietConfig();
  config.clock = pc::DosDateTime{1997, 7, 15, 21, 0, 0, 0};
  Machine machine(config, &paced);
  machine.WaitMs(1000);
  EXPECT_EQ(machine.DosClock().second, 1);
  const std::int64_t frames_before = machine.FrameCount();
  wall_ns += 10'000'000'000;  // stopped for ten seconds
  machine.WaitMs(1000);
  EXPECT_LE(machine.FrameCount() - frames_before, 72) << "it raced through the missed frames";
  const pc::DosDateTime t = machine.DosClock();
  const std::int64_t dos_ms = (t.minute * 60 + t.second) * 1000 + t.hundredths * 10;
  EXPECT_NEAR(static_cast<double>(dos_ms), static_cast<double>(wall_ns / 1'000'000), 20.0)
      << "the DOS clock against the time since power-on";
  EXPECT_GT(wall_ns, 11'900'000'000);
}

TEST(MachineKeyboard, BufferHoldsFifteenKeysAndDropsTheSixteenth) {
  Machine machine(test::QuietConfig());
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(machine.PushKey({static_cast<std::uint8_t>('a' + i), 30}));
  EXPECT_FALSE(machine.PushKey({'z', 44}));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(machine.TakeKeyEntry().character, 'a' + i);
  EXPECT_FALSE(machine.KeyAvailable());
}

TEST(MachineKeyboard, LastScanCodeIsTheKeyLastTakenNotTheKeyLastPressed) {
  Machine machine(test::QuietConfig());
  machine.PushKey({0, 80});  // Down
  machine.PushKey({27, 1});  // Esc, typed ahead
  EXPECT_EQ(machine.In(0x60), 0);
  machine.TakeKeyEntry();
  EXPECT_EQ(machine.In(0x60), 80);
  machine.Out(0x60, 0);
  EXPECT_EQ(machine.In(0x60), 0);
  machine.TakeKeyEntry();
  EXPECT_EQ(machine.In(0x60), 1);
}

TEST(MachineKeyboard, AKeyTakenReadsAsReleasedOnceItsHoldIsOver) {
  Machine machine(test::QuietConfig());
  machine.PushKey({0, 80});
  machine.TakeKeyEntry();
  machine.WaitMs(99);
  EXPECT_EQ(machine.In(0x60), 80);
  machine.WaitMs(1);
  EXPECT_EQ(machine.In(0x60), 80 + 128);
  // What the program wrote stays as written.
  machine.Out(0x60, 0);
  machine.WaitMs(500);
  EXPECT_EQ(machine.In(0x60), 0);
}

TEST(MachineKeyboard, WaitingForAKeyThatCannotComeEndsTheRun) {
  struct Ended : pc::Host {
    void Frame(Machine&) override {}
    bool InputEnded() const override { return true; }
  } host;
  Machine machine(test::QuietConfig(), &host);
  try {
    machine.TakeKeyEntry();
    FAIL() << "the wait did not end";
  } catch (const pc::RunEnded& ended) {
    EXPECT_EQ(ended.status, 3);
  }
}

TEST(MachineKeyboard, PollingForAKeyOnTwoFramesAfterTheScriptEndsEndsTheRun) {
  struct Ended : pc::Host {
    void Frame(Machine&) override {}
    bool InputEnded() const override { return true; }
  } host;
  Machine machine(test::QuietConfig(), &host);
  EXPECT_FALSE(machine.KeyAvailable());  // one look, as the exit does, is not a wait
  machine.WaitStatus(pc::kStatusRetrace, false);
  machine.WaitMs(30);
  EXPECT_FALSE(machine.KeyAvailable());
  EXPECT_THROW(
      {
        for (int i = 0; i < 3; ++i) {
          machine.WaitStatus(pc::kStatusRetrace, true);
          machine.WaitStatus(pc::kStatusRetrace, false);
          machine.KeyAvailable();
        }
      },
      pc::RunEnded);
}

TEST(MachineBios, DisplayCombinationEgaAndFontInformationFollowTheAdapter) {
  struct Case {
    Adapter adapter;
    bool has_1a;
    std::uint8_t code;
    bool has_ega;
    std::uint8_t ega_bh;
    bool has_font_information;
    std::uint16_t equipment_video;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {Adapter::VgaColor, true, 8, true, 0, true, 0x00, 3},
      {Adapter::VgaMono, true, 7, true, 1, true, 0x00, 7},
      {Adapter::McgaColor, true, 0x0C, false, 0, true, 0x00, 3},
      {Adapter::EgaColor, false, 0, true, 0, true, 0x00, 3},
      {Adapter::EgaMono, false, 0, true, 1, true, 0x00, 7},
      {Adapter::Cga, false, 0, false, 0, false, 0x20, 3},
      {Adapter::Mda, false, 0, false, 0, false, 0x30, 7},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = test::QuietConfig();
    config.adapter = c.adapter;
    Machine machine(config);
    SCOPED_TRACE(static_cast<int>(c.adapter));
    VideoRegs r;
    r.ah = 0x1A;
    r.al = 0x00;
    machine.CallVideoBios(r);
    EXPECT_EQ(r.al == 0x1A, c.has_1a);
    if (c.has_1a) {
      EXPECT_EQ(r.bl, c.code);
    }
    VideoRegs e;
    e.ah = 0x12;
    e.bl = 0x10;
    machine.CallVideoBios(e);
    EXPECT_EQ(e.bl != 0x10, c.has_ega);
    if (c.has_ega) {
      EXPECT_EQ(e.bh, c.ega_bh);
    }
    VideoRegs f;
    f.ah = 0x11;
    f.al = 0x30;
    machine.CallVideoBios(f);
    EXPECT_EQ(f.dl != 0, c.has_font_information);
    if (c.has_font_information) {
      EXPECT_EQ(f.dl, 24) << "rows less one";
      EXPECT_EQ(f.cl, 16) << "scan lines a character";
      EXPECT_NE(f.table, nullptr);
    }
    EXPECT_EQ(machine.EquipmentWord() & 0x30, c.equipment_video);
    VideoRegs m;
    m.ah = 0x0F;
    machine.CallVideoBios(m);
    EXPECT_EQ(m.al, c.mode);
    EXPECT_EQ(m.ah, 80);
    EXPECT_EQ(*machine.Memory(0x40, 0x84), 24);
  }
}

TEST(MachineBios, ModeSetBlanksTheScreenAndBringsBackFontPaletteAndCursor) {
  Machine machine(test::QuietConfig());
  std::uint8_t* text = machine.Memory(0xB800, 0);
  text[0] = 'X';
  text[1] = 0x4E;
  machine.Out(0x3C8, 7);
  for (int i = 0; i < 3; ++i) machine.Out(0x3C9, 0);
  std::array<std::uint8_t, 16> glyph{};
  VideoRegs font;
  font.ah = 0x11;
  font.al = 0x10;
  font.bh = 16;
  font.cl = 1;
  font.dl = 'A';
  font.table = glyph.data();
  machine.CallVideoBios(font);
  EXPECT_EQ(machine.Video().font['A' * 16 + 5], 0);
  VideoRegs hide;
  hide.ah = 0x01;
  hide.ch = 0x20;
  hide.cl = 0x0E;
  machine.CallVideoBios(hide);
  EXPECT_TRUE(machine.Video().CursorHidden());

  VideoRegs mode;
  mode.ah = 0x00;
  mode.al = 3;
  machine.CallVideoBios(mode);
  EXPECT_EQ(text[0], ' ');
  EXPECT_EQ(text[1], 0x07);
  EXPECT_EQ(machine.Video().dac[7], (std::array<std::uint8_t, 3>{42, 42, 42}));
  EXPECT_NE(machine.Video().font['A' * 16 + 5], 0);
  EXPECT_FALSE(machine.Video().CursorHidden());
}

TEST(MachineBios, ScrollMovesTheRectangleAndBlanksInTheGivenAttribute) {
  Machine machine(test::QuietConfig());
  std::uint8_t* text = machine.Memory(0xB800, 0);
  for (int row = 0; row < 25; ++row) text[2 * (row * 80)] = static_cast<std::uint8_t>('A' + row);
  VideoRegs up;
  up.ah = 0x06;
  up.al = 1;
  up.bh = 0x1F;
  up.ch = 10;
  up.dh = 24;
  up.dl = 79;
  machine.CallVideoBios(up);
  EXPECT_EQ(text[2 * (9 * 80)], 'J');
  EXPECT_EQ(text[2 * (10 * 80)], 'L');
  EXPECT_EQ(text[2 * (23 * 80)], 'Y');
  EXPECT_EQ(text[2 * (24 * 80)], ' ');
  EXPECT_EQ(text[2 * (24 * 80) + 1], 0x1F);
  // An upside-down rectangle is left alone, and a far edge past the screen is held to it.
  VideoRegs inverted = up;
  inverted.ch = 20;
  inverted.dh = 5;
  machine.CallVideoBios(inverted);
  EXPECT_EQ(text[2 * (10 * 80)], 'L');
  VideoRegs wide = up;
  wide.al = 0;
  wide.ch = 0;
  wide.dh = 200;
  wide.dl = 200;
  machine.CallVideoBios(wide);
  EXPECT_EQ(text[0], ' ');
  EXPECT_EQ(text[2 * 1999 + 1], 0x1F);
}

}  // namespace
