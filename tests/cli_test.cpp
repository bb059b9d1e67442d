// The program as a user starts it: options, scripts, exit statuses, what it prints.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/child_process.h"
#include "tests/support.h"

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

// A refusal is the valid forms (a line that grows with the options) and the value cut short: far
// less than the 100,000 bytes of a value echoed whole.
constexpr std::size_t kLongestRefusal = 1000;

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

// Only a regular file of a sane size is a script: a FIFO with no writer would hold the program for
// ever, a device would be read until memory ran out, a directory would run as an empty script.
TEST(CommandLine, ScriptsThatAreNoRegularFileOrTooLargeAreRefusedWithTheReason) {
  const std::string fifo = testing::TempDir() + "script_fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = testing::TempDir() + "script_large.txt";
  std::ofstream(large) << "wait 1\n";
  ASSERT_EQ(truncate(large.c_str(), (4 << 20) + 1), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {testing::TempDir(), "it is a directory"},
      {large, "it is larger than 4 MiB"},
  };
  for (const Case& c : cases) {
    Result r = RunZem("--frontend=headless --script=" + c.path);
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_EQ(Lines(r.err), 1) << c.path << ": " << r.err;
    EXPECT_NE(r.err.find("cannot read the script"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  std::remove(fifo.c_str());
  std::remove(large.c_str());
}

// A value that is no date, an option given twice, a value too long to echo, a script's escape
// bytes: each is refused in one line that shows no more than it must and no control byte raw.
TEST(CommandLine, OptionChecksLetNothingThrough) {
  const std::string ok = Script("ok.txt", "wait 140\nkey esc\nwait 300\n");
  struct Case {
    std::string arguments;
    const char* says;
  };
  const Case cases[] = {
      {"--clock=1997-02-29T12:00:00", "malformed value"},
      {"--clock=2100-02-29T12:00:00", "malformed value"},
      {"--frontend=headless --script=/missing --script=" + ok, "'--script' is given twice"},
      {"--scale=2 --scale=3", "'--scale' is given twice"},
      {"--clock=" + std::string(100'000, '7'), "bytes)"},
      {"--adapter=vga\x1b[31m", "\\x1b[31m"},
  };
  for (const Case& c : cases) {
    Result r = RunZem(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments.substr(0, 80);
    EXPECT_EQ(Lines(r.err), 1) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), kLongestRefusal) << "the whole value echoed";
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape byte";
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 300);
  }
  // The common year's 28th and a leap year's 29th are dates.
  for (const char* clock : {"--clock=1997-02-28T12:00:00", "--clock=1996-02-29T12:00:00"})
    EXPECT_EQ(RunZem("--frontend=headless " + std::string(clock) + " --script=" + ok).status, 0)
        << clock;
  // A script line's escape bytes are shown escaped, and a long line cut.
  std::string binary =
      Script("binary.txt", "wait 1\n\x1b[2J\x1b]0;owned\x07" + std::string(5000, 'A') + "\n");
  Result r = RunZem("--frontend=headless --script=" + binary);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.err), 1) << r.err.substr(0, 300);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err.substr(0, 300);
  EXPECT_NE(r.err.find(":2: \\x1b[2J"), std::string::npos) << r.err.substr(0, 300);
  EXPECT_LT(r.err.size(), kLongestRefusal);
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
  Result tab = RunZem("--frontend=headless --script=" +
                      Script("tab_script.txt", "wait 10\ntype \tX\nwait 10\n"));
  EXPECT_EQ(tab.status, 2);
  EXPECT_NE(tab.err.find(":2: type \\x09X: '\\x09' cannot be typed: key tab types a tab"),
            std::string::npos)
      << tab.err;
  EXPECT_EQ(Lines(tab.err), 1);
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
  int last_peak = 0;            // over the last 4 ms
};
Wav ReadWav(const std::string& path) {
  test::WavFile file = test::ParseWav(Slurp(path));
  Wav wav;
  if (file.form.empty()) return wav;
  wav.rate = file.rate_hz;
  wav.samples = file.samples.size();
  wav.first_sound = wav.samples;
  for (std::size_t i = 0; i < file.samples.size(); ++i) {
    int level = std::abs(static_cast<int>(file.samples[i]));
    if (level != 0 && wav.first_sound == wav.samples) wav.first_sound = i;
    wav.peak = std::max(wav.peak, level);
    if (i + 200 >= file.samples.size()) wav.last_peak = std::max(wav.last_peak, level);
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
  // The song, part faded, plays up to the moment the program stops it, its very last step: the
  // file ends there, not silent for the last part of a frame.
  EXPECT_GT(run.last_peak, 500) << "silent before the music was stopped";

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

// A pipeline that stops reading (`| head -c0`) is a failed write for the program, not its end: the
// run goes on, the statistics line is printed and the WAV file is closed with its sizes right.
TEST(CommandLine, AClosedStandardOutputLosesNothingElse) {
  std::string wav = testing::TempDir() + "closed_stdout.wav";
  std::string err = testing::TempDir() + "closed_stdout_err.txt";
  std::string status = testing::TempDir() + "closed_stdout_status.txt";
  std::string script = Script("closed_stdout.txt", "wait 140\nkey esc\nwait 300\n");
  std::string command = "bash -c '" + std::string(ZEM_BINARY) +
                        " --frontend=headless --stats --script=" + script + " --wav=" + wav +
                        " 2>" + err + " | head -c0; echo ${PIPESTATUS[0]} >" + status + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(status), "0\n");
  EXPECT_NE(Slurp(err).find(" frames, "), std::string::npos) << Slurp(err);
  const std::string bytes = Slurp(wav);
  const test::WavFile file = test::ParseWav(bytes);
  EXPECT_GT(file.samples.size(), 49716u);
  EXPECT_EQ(file.data_size, bytes.size() - file.data_at);
}

}  // namespace
