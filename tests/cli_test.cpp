// The program as a user starts it: options, scripts, exit statuses, what it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/child_process.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

using test::Slurp;

Result RunZem(const std::string& arguments) {
  // Tests run side by side: each keeps its own files.
  std::string dir =
      testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string out = dir + "_out.txt", err = dir + "_err.txt";
  std::string command = std::string(ZEM_BINARY) + " " + arguments + " >" + out + " 2>" + err;
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

std::string Script(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(CommandLine, BadOptionsAreNamedWithTheValidFormsAndExitTwo) {
  for (const char* arguments :
       {"--bogus", "--frontend=tty", "--scale=9", "--clock=1997-13-01T00:00:00",
        "--clock=yesterday", "--adapter=hercules", "--aspect=yes", "--script=", "extra"}) {
    Result r = RunZem(arguments);
    EXPECT_EQ(r.status, 2) << arguments;
    EXPECT_EQ(Lines(r.err), 1) << arguments << ": " << r.err;
    EXPECT_NE(r.err.find("valid options"), std::string::npos) << arguments;
  }
}

TEST(CommandLine, ScriptsThatCannotBeReadNameTheLine) {
  Result missing = RunZem("--frontend=headless --script=/nonexistent/script.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/script.txt"), std::string::npos);
  std::string bad = Script("bad_script.txt", "wait 10\nkey esc\npress start\n");
  Result r = RunZem("--frontend=headless --script=" + bad);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(":3: press start"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err), 1);
}

TEST(CommandLine, HeadlessRunEndsOnEscAndPrintsTheClosingLines) {
  std::string script = Script("esc.txt", "wait 140\nkey esc\nwait 300\n");
  Result r = RunZem("--frontend=headless --script=" + script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out), 2);
  EXPECT_NE(r.out.find("ZEM"), std::string::npos) << r.out;
}

TEST(CommandLine, ScriptEndingWhileTheProgramWaitsExitsThree) {
  std::string script = Script("short.txt", "wait 200\n");
  Result r = RunZem("--frontend=headless --script=" + script);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("waits for a key"), std::string::npos) << r.err;
  Result none = RunZem("--frontend=headless");
  EXPECT_EQ(none.status, 3);
}

TEST(CommandLine, ScreenshotThatCannotBeWrittenEndsTheRunWithAReason) {
  std::string script = Script("shot.txt", "wait 5\nscreenshot /nonexistent/dir/shot.png\nwait 5\n");
  Result r = RunZem("--frontend=headless --script=" + script);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/nonexistent/dir/shot.png"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err), 1);
}

// The samples of a 16-bit mono WAV file and their peak.
struct Wav {
  std::size_t samples = 0;
  int rate = 0;
  int peak = 0;
  std::size_t first_sound = 0;  // the first sample that is not silence
};
Wav ReadWav(const std::string& path) {
  std::string bytes = Slurp(path);
  Wav wav;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return wav;
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  wav.rate = u8(24) | u8(25) << 8 | u8(26) << 16;
  wav.samples = (bytes.size() - 44) / 2;
  wav.first_sound = wav.samples;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    int level = std::abs(static_cast<int>(static_cast<std::int16_t>(u8(i) | u8(i + 1) << 8)));
    if (level != 0 && wav.first_sound == wav.samples) wav.first_sound = (i - 44) / 2;
    wav.peak = std::max(wav.peak, level);
  }
  return wav;
}

TEST(CommandLine, HeadlessRunWritesItsSoundAndTheSongRendersAlone) {
  std::string wav = testing::TempDir() + "run.wav";
  Result r = RunZem("--frontend=headless --wav=" + wav +
                    " --script=" + Script("wav.txt", "wait 400\nkey esc\nwait 400\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  Wav run = ReadWav(wav);
  EXPECT_EQ(run.rate, 49716);
  // The run lasted its frames: 400 on the menu and the 128 of the exit, and the song played.
  double seconds = static_cast<double>(run.samples) / run.rate;
  EXPECT_NEAR(seconds, (400 + 129) / 70.087, 0.1);
  EXPECT_GT(run.peak, 1000);
  // Nothing sounds until the song starts, once the opening fade-out (64 frames) is over.
  EXPECT_GE(static_cast<double>(run.first_sound) / run.rate, 64 / 70.087);
  EXPECT_LT(static_cast<double>(run.first_sound) / run.rate, 129 / 70.087);

  std::string song = testing::TempDir() + "song.wav";
  Result s = RunZem("--frontend=headless --song-wav=" + song + " --seconds=3");
  ASSERT_EQ(s.status, 0) << s.err;
  Wav alone = ReadWav(song);
  EXPECT_EQ(alone.samples, 3u * 49716);
  EXPECT_GT(alone.peak, 1000);
  EXPECT_LT(alone.peak, 32767);

  EXPECT_EQ(RunZem("--wav=" + wav).status, 2);  // the window plays its sound itself
  EXPECT_EQ(RunZem("--frontend=headless --wav=/nonexistent/dir/x.wav").status, 1);
}

}  // namespace
