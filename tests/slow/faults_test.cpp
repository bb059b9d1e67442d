// Faults from outside: the built program started without a display, an audio device or a
// writable directory, and ended by SIGINT, SIGTERM, a close request or a destroyed window at every
// stage of a run. Each must give at most one clear line and a clean end: the expected exit status,
// the old "zem.apl" as it was and nothing half-written beside it.
//
// No screen of the program plays ANSI music; a quit during a music sequence is tried where the
// terminal plays one, with the terminal's own tests.
#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/support.h"
#include "tests/x_client.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kTitle[] = "ZEM - Zero Entropy Movement";
constexpr char kClock[] = "--clock=1997-07-15T21:00:00";
constexpr char kOldApplication[] = "the application saved before this run\r\n";
// Only a watchdog: a run that has not ended by then never will.
constexpr int kGivenUpMs = 10'000;

using test::Environment;
using test::OnPath;
using test::Slurp;
using test::Spawn;
using test::SpawnOptions;
using test::Stop;
using test::TestName;
using test::WaitExit;

// ---- processes ----------------------------------------------------------------------------------

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

bool WaitForFile(const fs::path& path, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!fs::exists(path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A directory of the test's own, with a working directory in it that holds an old application.
class Sandbox {
 public:
  Sandbox() : root_(testing::TempDir() + "faults_" + TestName() + "_" + std::to_string(getpid())) {
    fs::remove_all(root_);
    fs::create_directories(Work());
    std::ofstream(Work() / "zem.apl", std::ios::binary) << kOldApplication;
  }
  ~Sandbox() {
    fs::permissions(Work(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path Root() const { return root_; }
  fs::path Work() const { return root_ / "work"; }
  fs::path Script(const std::string& text) const {
    fs::path path = root_ / "script.txt";
    std::ofstream(path) << text;
    return path;
  }

  // The old application untouched, and nothing written beside it.
  void ExpectOldApplicationAlone() const {
    EXPECT_EQ(Slurp(Work() / "zem.apl"), kOldApplication);
    ExpectNothingBeside();
  }
  // A new application, with the text in it, in the old one's place; nothing beside it.
  void ExpectNewApplicationAlone(const std::string& text) const {
    EXPECT_NE(Slurp(Work() / "zem.apl").find(text), std::string::npos) << "not saved";
    ExpectNothingBeside();
  }
  void ExpectNothingBeside() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work()))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"zem.apl"});
  }

 private:
  fs::path root_;
};

// ---- faults at start ----------------------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> remove_env;
  int status;
  const char* line_start;
};

TEST(StartFaults, EndTheRunWithOneClearLine) {
  const StartCase cases[] = {
      {"no display for the window",
       {"--frontend=window"},
       {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
       1,
       "zem: no display for the window ("},
      {"a WAV file that cannot be written",
       {"--frontend=headless", "--wav=/nonexistent/directory/zem.wav"},
       {},
       1,
       "zem: cannot write /nonexistent/directory/zem.wav: "},
  };
  Sandbox sandbox;
  for (const StartCase& c : cases) {
    SpawnOptions options;
    options.env = Environment(c.remove_env, {});
    options.cwd = sandbox.Work();
    options.out_path = sandbox.Root() / "out.txt";
    options.err_path = sandbox.Root() / "err.txt";
    std::vector<std::string> argv = {ZEM_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const pid_t pid = Spawn(argv, options);
    ASSERT_GT(pid, 0);
    const std::optional<int> status = WaitExit(pid, 20'000);
    if (!status) Stop(pid);
    EXPECT_EQ(status, c.status) << c.name;
    const std::string err = Slurp(options.err_path);
    EXPECT_EQ(Lines(err), 1) << c.name << ": " << err;
    EXPECT_EQ(err.rfind(c.line_start, 0), 0u) << c.name << ": " << err;
    EXPECT_EQ(Slurp(options.out_path), "") << c.name;
    sandbox.ExpectOldApplicationAlone();
  }
}

// To the general form of the first role, a handle typed, F10; then the box stands 2 s.
std::string ToSavingBox() {
  return "wait 130\nkey down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\nkey enter\nwait 100\n"
         "key enter\nwait 120\ntype Vortex\nkey f10\n";
}

TEST(StartFaults, AnUnwritableDirectoryKeepsTheOldApplicationAndTheRunGoesOn) {
  Sandbox sandbox;
  ASSERT_EQ(chmod(sandbox.Work().c_str(), 0555), 0);
  SpawnOptions options;
  options.cwd = sandbox.Work();
  options.without_permission_override = true;
  const pid_t probe = Spawn({"/bin/sh", "-c", "echo > probe"}, options);
  if (WaitExit(probe, 10'000) == 0) {
    fs::remove(sandbox.Work() / "probe");
    GTEST_SKIP() << "this process writes into read-only directories";
  }
  // Dumps while the box says why, after the saving box's two seconds.
  const fs::path dump = sandbox.Root() / "box.txt";
  const fs::path script = sandbox.Script(ToSavingBox() + "wait 160\ndump " + dump.string() +
                                         "\nwait 200\nkey esc\nwait 100\nkey esc\nwait 100\n"
                                         "key esc\nwait 300\n");
  options.out_path = sandbox.Root() / "out.txt";
  options.err_path = sandbox.Root() / "err.txt";
  const pid_t pid =
      Spawn({ZEM_BINARY, "--frontend=headless", "--script=" + script.string()}, options);
  ASSERT_GT(pid, 0);
  const std::optional<int> status = WaitExit(pid, 60'000);
  if (!status) Stop(pid);
  EXPECT_EQ(status, 0) << Slurp(options.err_path);
  EXPECT_EQ(Slurp(options.err_path), "");
  EXPECT_EQ(Lines(Slurp(options.out_path)), 2) << "the closing lines";
  const std::string box = Slurp(dump);
  EXPECT_NE(box.find("...NOT SAVED..."), std::string::npos) << box;
  EXPECT_NE(box.find("PERMiSSiON DENiED"), std::string::npos) << box;
  sandbox.ExpectOldApplicationAlone();
}

// ---- an X server and its windows
// -----------------------------------------------------------------

// Each test brings up its own X server on a display number the server picks itself.
class UnderX : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x900x24",
                   "-nolisten", "tcp"},
                  SpawnOptions{});
    close(fds[1]);
    ASSERT_GT(xvfb_, 0) << "cannot start Xvfb";
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not say which display it took";
    display_ = ":" + number;
  }

  void TearDown() override {
    Stop(zem_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      if (!WaitExit(xvfb_, 5000)) Stop(xvfb_);
    }
  }

  // The program in a window on the test's server, from the sandbox's working directory.
  void StartWindow(const std::vector<std::string>& arguments, const std::string& audio_driver) {
    std::vector<std::string> argv = {ZEM_BINARY, "--frontend=window", kClock};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.env = Environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"},
                              {"DISPLAY=" + display_, "SDL_AUDIODRIVER=" + audio_driver});
    options.cwd = sandbox_.Work();
    options.out_path = sandbox_.Root() / "out.txt";
    options.err_path = sandbox_.Root() / "err.txt";
    zem_ = Spawn(argv, options);
    ASSERT_GT(zem_, 0);
  }

  std::optional<int> ExitWithin(int timeout_ms) {
    std::optional<int> status = WaitExit(zem_, timeout_ms);
    if (status) zem_ = -1;
    return status;
  }

  // The program's window, by its title, as xdotool finds it.
  std::optional<unsigned long> FindWindow() {
    SpawnOptions options;
    options.env = Environment({"DISPLAY"}, {"DISPLAY=" + display_});
    options.out_path = sandbox_.Root() / "window_id.txt";
    const pid_t pid =
        Spawn({"xdotool", "search", "--sync", "--onlyvisible", "--name", kTitle}, options);
    if (WaitExit(pid, 20'000) != 0) {
      Stop(pid);
      return std::nullopt;
    }
    std::istringstream ids(Slurp(options.out_path));
    unsigned long id = 0;
    if (ids >> id) return id;
    return std::nullopt;
  }

  int Xdotool(const std::vector<std::string>& arguments) {
    SpawnOptions options;
    options.env = Environment({"DISPLAY"}, {"DISPLAY=" + display_});
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = Spawn(argv, options);
    return WaitExit(pid, 10'000).value_or(-1);
  }

  std::string Errors() const { return Slurp(sandbox_.Root() / "err.txt"); }
  std::string Output() const { return Slurp(sandbox_.Root() / "out.txt"); }

  Sandbox sandbox_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t zem_ = -1;
};

TEST_F(UnderX, NoAudioDeviceIsOneLineAndTheRunGoesOnSilent) {
  StartWindow({"--script=" + sandbox_.Script("wait 200\nkey esc\nwait 300\n").string()},
              "nosuchdriver");
  const std::optional<int> status = ExitWithin(30'000);
  EXPECT_EQ(status, 0) << Errors();
  const std::string err = Errors();
  EXPECT_EQ(Lines(err), 1) << err;
  EXPECT_EQ(err.rfind("zem: no audio device (", 0), 0u) << err;
  EXPECT_NE(err.find("; the program runs silent"), std::string::npos) << err;
  EXPECT_EQ(Lines(Output()), 2) << "the closing lines: " << Output();
  sandbox_.ExpectOldApplicationAlone();
}

// ---- ending a run at every stage ----------------------------------------------------------------

enum class Ending { Sigint, Sigterm, CloseRequest, WindowDestroyed };

struct Stage {
  const char* name;
  std::string script;  // runs the program to the stage; a dump of "MARK" says it is there
  const char* shows;   // what the screen has then
  bool saves = false;  // a save is on its way, which an end then does first
};

const Stage kStages[] = {
    // The fade out of the DOS screen runs frames 1-64, the fade in of the main screen 65-128.
    {"OpeningFade", "wait 30\ndump MARK\nwait 100000\n", "C:\\ZEM>zem"},
    {"MainMenu", "wait 200\ndump MARK\nwait 100000\n", "Group History"},
    {"SavingBox", ToSavingBox() + "wait 10\ndump MARK\nwait 100000\n", "...SAViNG...", true},
    // Esc on the menu: the fade out, the closing lines, then their fade in.
    {"ClosingFade", "wait 200\nkey esc\nwait 10\ndump MARK\nwait 100000\n", "Group History"},
};

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Sigint:
      return "Sigint";
    case Ending::Sigterm:
      return "Sigterm";
    case Ending::CloseRequest:
      return "CloseRequest";
    case Ending::WindowDestroyed:
      return "WindowDestroyed";
  }
  return "";
}

struct EndingCase {
  Stage stage;
  Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.stage.name << " " << EndingName(c.ending);
}

class EndedAtEveryStage : public UnderX, public testing::WithParamInterface<EndingCase> {};

TEST_P(EndedAtEveryStage, EndsCleanly) {
  const EndingCase& c = GetParam();
  const fs::path mark = sandbox_.Root() / "mark.txt";
  std::string script = c.stage.script;
  script.replace(script.find("MARK"), 4, mark.string());
  StartWindow({"--script=" + sandbox_.Script(script).string()}, "dummy");
  const std::optional<unsigned long> window = FindWindow();
  ASSERT_TRUE(window) << "no window; " << Errors();
  ASSERT_TRUE(WaitForFile(mark, 30'000)) << "the run did not reach the stage; " << Errors();

  int expected = 0;
  switch (c.ending) {
    case Ending::Sigint:
      kill(zem_, SIGINT);
      expected = 128 + SIGINT;
      break;
    case Ending::Sigterm:
      kill(zem_, SIGTERM);
      expected = 128 + SIGTERM;
      break;
    case Ending::CloseRequest: {
      std::unique_ptr<test::XClient> x = test::XClient::Connect(display_);
      ASSERT_TRUE(x) << "cannot reach Xvfb through libX11";
      x->Close(*window);
      break;
    }
    case Ending::WindowDestroyed:
      ASSERT_EQ(Xdotool({"windowclose", std::to_string(*window)}), 0);
      break;
  }
  const std::optional<int> status = ExitWithin(kGivenUpMs);
  ASSERT_TRUE(status) << "still running 10 s after it was asked to end";
  EXPECT_EQ(*status, expected) << Errors();
  const std::string err = Errors();
  EXPECT_LE(Lines(err), 1) << err;
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  EXPECT_NE(Slurp(mark).find(c.stage.shows), std::string::npos) << "not at the stage";
  if (c.stage.saves) {
    sandbox_.ExpectNewApplicationAlone("Handle: [Vortex");
  } else {
    sandbox_.ExpectOldApplicationAlone();
  }
}

std::vector<EndingCase> EveryStageAndEnding() {
  std::vector<EndingCase> cases;
  for (const Stage& stage : kStages)
    for (Ending ending :
         {Ending::Sigint, Ending::Sigterm, Ending::CloseRequest, Ending::WindowDestroyed})
      cases.push_back({stage, ending});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Stages, EndedAtEveryStage, testing::ValuesIn(EveryStageAndEnding()),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                           return std::string(info.param.stage.name) + "_" +
                                  EndingName(info.param.ending);
                         });

// ---- a headless run writing its sound -----------------------------------------------------------

// A signal in a headless run that writes a WAV file: the file is closed with its sizes right. A
// hang-up, the normal end of a terminal or SSH session, ends the run as cleanly as the others.
TEST(SignalsHeadless, EndTheRunWithTheWavFileWhole) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Sandbox sandbox;
    const fs::path mark = sandbox.Root() / "mark.txt", wav = sandbox.Root() / "run.wav";
    const fs::path script =
        sandbox.Script("wait 200\ndump " + mark.string() + "\nwait 100000000\nkey esc\n");
    SpawnOptions options;
    options.cwd = sandbox.Work();
    options.err_path = sandbox.Root() / "err.txt";
    const pid_t pid = Spawn(
        {ZEM_BINARY, "--frontend=headless", "--script=" + script.string(), "--wav=" + wav.string()},
        options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(mark, 30'000));
    kill(pid, signal_number);
    const std::optional<int> status = WaitExit(pid, kGivenUpMs);
    if (!status) Stop(pid);
    EXPECT_EQ(status, 128 + signal_number) << Slurp(options.err_path);
    EXPECT_EQ(Slurp(options.err_path),
              std::string("zem: stopped by SIG") + sigabbrev_np(signal_number) + "\n");
    const std::string bytes = Slurp(wav);
    const test::WavFile file = test::ParseWav(bytes);
    EXPECT_EQ(file.form, "RIFF");
    ASSERT_GT(file.samples.size(), 0u);
    EXPECT_EQ(file.riff_size, bytes.size() - 8) << "signal " << signal_number;
    EXPECT_EQ(file.data_size, bytes.size() - file.data_at) << "signal " << signal_number;
    sandbox.ExpectOldApplicationAlone();
  }
}

}  // namespace
