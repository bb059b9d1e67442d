#include "program/ansi/ansi_music.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "program/console/console.h"
#include "program/shell/main_program.h"
#include "tests/support.h"

namespace {

// The run's terminal, for what it keeps that the screen does not show.
ansi::AnsiMusicPlayer& Player() {
  return test::RunTerminal().player;
}

// What the speaker did: a frequency (0 silent) held for a number of milliseconds.
struct Tone {
  int freq_hz = 0;
  pc::Dots ms = 0;
  bool operator==(const Tone&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tone& t) {
  return out << "{" << t.freq_hz << " Hz, " << t.ms << " ms}";
}

using Tones = std::vector<Tone>;

class Music : public ::testing::Test {
 protected:
  // Plays the text and lists what was heard from the call's start to its return.
  Tones Play(std::string_view text) {
    pc::Dots start = machine.Now();
    std::size_t first_change = machine.SpeakerLog().size();
    ansi::PlayMusic(text);
    EXPECT_EQ(machine.SpeakerHz(), 0) << "speaker left on after " << text;
    Tones heard;
    pc::Dots from = start;
    int freq_hz = 0;
    auto hold = [&](pc::Dots until) {
      if (until <= from) return;
      if (!heard.empty() && heard.back().freq_hz == freq_hz) {
        heard.back().ms += (until - from) / pc::kDotsPerMs;
      } else {
        heard.push_back({freq_hz, (until - from) / pc::kDotsPerMs});
      }
      from = until;
    };
    const auto& log = machine.SpeakerLog();
    for (std::size_t i = first_change; i < log.size(); ++i) {
      hold(log[i].time);
      freq_hz = log[i].freq_hz;
    }
    hold(machine.Now());
    return heard;
  }

  pc::Machine machine{test::QuietConfig()};
  shell::Program program{machine};
};

struct PlayCase {
  const char* text;
  Tones heard;
};

TEST_F(Music, NotesAndPauses) {
  const PlayCase cases[] = {
      {"T120L4C", {{262, 438}, {0, 62}}},
      {"C", {{262, 438}, {0, 62}}},
      {"O3A", {{440, 438}, {0, 62}}},
      {"O3C#", {{277, 438}, {0, 62}}},
      {"O3C+", {{277, 438}, {0, 62}}},
      {"O3D-", {{277, 438}, {0, 62}}},
      {"O3B#", {{523, 438}, {0, 62}}},
      {"O3E#", {{349, 438}, {0, 62}}},
      {"O3C-", {{262, 438}, {0, 62}}},
      {"O3F-", {{349, 438}, {0, 62}}},
      {"O0C", {{33, 438}, {0, 62}}},
      {"O0C-", {{33, 438}, {0, 62}}},
      {"O0C#", {{35, 438}, {0, 62}}},
      {"O7C", {{4186, 438}, {0, 62}}},
      {"O7G#", {{6645, 438}, {0, 62}}},
      {"C.", {{262, 656}, {0, 94}}},
      {"C..", {{262, 984}, {0, 141}}},
      {"C8", {{262, 219}, {0, 31}}},
      {"L2C8", {{262, 219}, {0, 31}}},
      {"L8C0", {{262, 219}, {0, 31}}},
      {"L8C65", {{262, 219}, {0, 31}}},
      {"C#8.", {{277, 328}, {0, 47}}},
      {"MSC", {{262, 375}, {0, 125}}},
      {"MLC", {{262, 500}}},
      {"MLCD", {{262, 500}, {294, 500}}},
      {"MNMSMNC", {{262, 438}, {0, 62}}},
      {"T240C", {{262, 219}, {0, 31}}},
      {"T255L64C", {{262, 13}, {0, 2}}},  // 14.7 ms rounds to 15, of which 13.1 sounds
      {"P4", {{0, 480}}},
      {"P", {{0, 480}}},
      {"P4.", {{0, 720}}},
      {"P8", {{0, 240}}},
      {"L16P", {{0, 120}}},
      {"P0", {{0, 480}}},
      {"T32P64", {{0, 93}}},  // 1000 div 32 = 31, times 240 div 64 = 3
      {"CP4C", {{262, 438}, {0, 542}, {262, 438}, {0, 62}}},
      {"c d", {{262, 438}, {0, 62}, {294, 438}, {0, 62}}},
      {"C N S<>C", {{262, 438}, {0, 62}, {262, 438}, {0, 62}}},
      {"3#+-.C", {{262, 438}, {0, 62}}},
      {"", {}},
  };
  for (const PlayCase& c : cases) {
    Player().ResetSettings();
    EXPECT_EQ(Play(c.text), c.heard) << c.text;
  }
}

struct SettingCase {
  const char* text;
  int octave, length, tempo, style;
};

TEST_F(Music, SettingsAndTheirFallbacks) {
  const SettingCase cases[] = {
      {"O5", 5, 4, 120, 7},
      {"O9", 3, 4, 120, 7},
      {"O", 0, 4, 120, 7},
      {"O7", 7, 4, 120, 7},
      {"O8", 3, 4, 120, 7},
      {"L16", 3, 16, 120, 7},
      {"L1", 3, 1, 120, 7},
      {"L64", 3, 64, 120, 7},
      {"L0", 3, 4, 120, 7},
      {"L65", 3, 4, 120, 7},
      {"L8L", 3, 4, 120, 7},
      {"T32", 3, 4, 32, 7},
      {"T255", 3, 4, 255, 7},
      {"T31", 3, 4, 120, 7},
      {"T256", 3, 4, 120, 7},
      {"T200T", 3, 4, 120, 7},
      {"MS", 3, 4, 120, 6},
      {"ML", 3, 4, 120, 8},
      {"MLMN", 3, 4, 120, 7},
      {"ms", 3, 4, 120, 6},
      {"MSMX", 3, 4, 120, 6},
      {"MSM", 3, 4, 120, 6},
      {"o2l8t90ml", 2, 8, 90, 8},
      {"L123456789012", 3, 4, 120, 7},
      {"O99999999999", 3, 4, 120, 7},
      {"T000000000150", 3, 4, 150, 7},
  };
  for (const SettingCase& c : cases) {
    Player().ResetSettings();
    Play(c.text);
    EXPECT_EQ(Player().MusicOctave(), c.octave) << c.text;
    EXPECT_EQ(Player().MusicLength(), c.length) << c.text;
    EXPECT_EQ(Player().MusicTempo(), c.tempo) << c.text;
    EXPECT_EQ(Player().MusicStyle(), c.style) << c.text;
  }
}

TEST_F(Music, AMoveMarkEatsTheCharacterAfterIt) {
  EXPECT_EQ(Play("MCD"), (Tones{{294, 438}, {0, 62}}));
}

TEST_F(Music, LongNumbersAreReadToTheirEnd) {
  EXPECT_EQ(Play("L123456789C"), (Tones{{262, 438}, {0, 62}}));
  EXPECT_EQ(Play("C1234567890123"), (Tones{{262, 438}, {0, 62}}));
}

TEST_F(Music, SettingsHoldFromOneCallToTheNext) {
  Play("T240O4L8MS");
  EXPECT_EQ(Play("C"), (Tones{{523, 94}, {0, 31}}));
}

TEST_F(Music, OctaveSevenGoesOnPastTheTables) {
  const PlayCase cases[] = {
      {"O7A", {{7040, 438}, {0, 62}}},  {"O7A#", {{7459, 438}, {0, 62}}},
      {"O7B-", {{7459, 438}, {0, 62}}}, {"O7B", {{7902, 438}, {0, 62}}},
      {"O7B#", {{8372, 438}, {0, 62}}},
  };
  for (const PlayCase& c : cases) {
    Player().ResetSettings();
    EXPECT_EQ(Play(c.text), c.heard) << c.text;
  }
}

// Seven dots at the slowest tempo make a whole note of over two minutes; the wait stops at 65535
// ms.
TEST_F(Music, OverlongTimesAreHeldToTheLongestWait) {
  EXPECT_EQ(Play("T32L1C......."), (Tones{{262, 57343}, {0, 8192}}));
  EXPECT_EQ(Play("T32P1.........."), (Tones{{0, 65535}}));
  std::string many_dots = "T32L1C" + std::string(200, '.');
  EXPECT_EQ(Play(many_dots), (Tones{{262, 57343}, {0, 8192}}));
}

TEST_F(Music, FrequencyTables) {
  struct Row {
    int k;
    int note_hz;
    int sharp_hz;
  };
  const Row rows[] = {{1, 28, 29},      {2, 31, 33},      {3, 33, 35},
                      {24, 262, 277},   {29, 440, 466},   {52, 4186, 4435},
                      {56, 6272, 6645}, {57, 7040, 7459}, {58, 7902, 8372}};
  for (const Row& row : rows) {
    EXPECT_EQ(ansi::NoteFreqs(row.k), row.note_hz) << row.k;
    EXPECT_EQ(ansi::SharpFreqs(row.k), row.sharp_hz) << row.k;
  }
  for (int k = 1; k <= 58; ++k) {
    EXPECT_LT(ansi::NoteFreqs(k), ansi::SharpFreqs(k)) << k;
    if (k < 58) {
      EXPECT_LE(ansi::SharpFreqs(k), ansi::NoteFreqs(k + 1)) << k;
    }
  }
  // The semitone above B and above E is the next white key itself.
  EXPECT_EQ(ansi::SharpFreqs(2), ansi::NoteFreqs(3));
  EXPECT_EQ(ansi::SharpFreqs(5), ansi::NoteFreqs(6));
  EXPECT_EQ(ansi::NoteFreqs(0), 0);
  EXPECT_EQ(ansi::NoteFreqs(59), 0);
}

TEST_F(Music, AKeyPressedDuringTheMusicIsStillWaitingAfterIt) {
  machine.PushKey({'x', 45});
  EXPECT_EQ(Play("CDEFG"), (Tones{{262, 438},
                                  {0, 62},
                                  {294, 438},
                                  {0, 62},
                                  {330, 438},
                                  {0, 62},
                                  {349, 438},
                                  {0, 62},
                                  {392, 438},
                                  {0, 62}}));
  EXPECT_TRUE(console::KeyWaiting());
  EXPECT_EQ(console::TakeKey(), 'x');
}

void StopAtOnce(bool& stop) {
  stop = true;
}

TEST_F(Music, AHookCanStopTheMusicAfterANote) {
  ansi::SetMusicKeyHook(StopAtOnce);
  EXPECT_EQ(Play("CDE"), (Tones{{262, 438}, {0, 62}, {294, 438}, {0, 62}, {330, 438}, {0, 62}}))
      << "no key waits: the hook is not asked";
  machine.PushKey({'x', 45});
  EXPECT_EQ(Play("CDE"), (Tones{{262, 438}, {0, 62}}));
  // A pause is not followed by the key check.
  EXPECT_EQ(Play("P4P4C"), (Tones{{0, 960}, {262, 438}, {0, 62}}));
}

// A window closed or a signal during a long note: the run ends at the next frame, speaker off.
TEST(MusicQuit, AQuitDuringANoteEndsTheRunAtTheNextFrameWithTheSpeakerOff) {
  struct QuitAtFrame : pc::Host {
    void Frame(pc::Machine& machine) override {
      if (machine.FrameCount() == 100) machine.RequestQuit(130, "stopped by SIGINT");
    }
    bool InputEnded() const override { return false; }
  } host;
  pc::Machine machine(test::QuietConfig(), &host);
  shell::Program program(machine);
  try {
    ansi::PlayMusic("T32L1O2CDEFGAB");  // about 52 seconds
    ADD_FAILURE() << "the music played to its end";
  } catch (const pc::RunEnded& ended) {
    EXPECT_EQ(ended.status, 130);
  }
  EXPECT_EQ(machine.FrameCount(), 100);
  EXPECT_EQ(machine.SpeakerHz(), 0);
  ASSERT_FALSE(machine.SpeakerLog().empty());
  EXPECT_EQ(machine.SpeakerLog().back().freq_hz, 0);
}

TEST_F(Music, LegatoEndsWithTheSpeakerOff) {
  Tones heard = Play("MLC");
  EXPECT_EQ(heard, (Tones{{262, 500}}));
  EXPECT_EQ(machine.SpeakerLog().back().freq_hz, 0);
}

TEST_F(Music, BreakCheckIsSwitchedOffForGood) {
  EXPECT_TRUE(console::BreakCheck());
  Play("");
  EXPECT_FALSE(console::BreakCheck());
  Play("C");
  EXPECT_FALSE(console::BreakCheck());
}

}  // namespace
