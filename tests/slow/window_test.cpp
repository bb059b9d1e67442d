// The window front end: the real program shown in a window on a private X server (Xvfb), looked
// at and typed into through Xlib as a user's desktop would.
#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/x_client.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using test::Image;
using test::XClient;

constexpr char kTitle[] = "ZEM - Zero Entropy Movement";
constexpr double kFramesPerSecond = 28'322'000.0 / (900 * 449);
// Window and headless runs start at the same DOS time, so that a clock on the screen agrees.
constexpr char kClock[] = "--clock=1997-07-15T21:00:00";

using test::Environment;
using test::OnPath;
using test::Slurp;
using test::Spawn;
using test::SpawnOptions;
using test::Stop;
using test::TestName;
using test::WaitExit;

// ---- processes --------------------------------------------------------------------------------

// A directory of this test's own, since the cases run side by side.
std::string TestDir() {
  std::string dir =
      testing::TempDir() + "window_test_" + TestName() + "_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir;
}

// ---- pictures ---------------------------------------------------------------------------------

// 0xRRGGBB pixels, row by row.
std::optional<Image> ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return std::nullopt;
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr) == 0) return std::nullopt;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
    image.pixels.push_back(std::uint32_t{bytes[i]} << 16 | bytes[i + 1] << 8 | bytes[i + 2]);
  return image;
}

// ---- the X server and a client of it ----------------------------------------------------------

// ---- what the window shows --------------------------------------------------------------------

// Where the 720x400 picture should lie in the window: columns repeated `scale` times, the 400
// lines spread over picture_height, the rest black.
struct Layout {
  int window_width = 0, window_height = 0;
  int scale = 1, picture_height = 400;
  int left = 0, top = 0;
};

struct Difference {
  std::size_t at = 0;  // the first pixel that differs, row by row
  std::string what;
};

std::optional<Difference> Compare(const Image& window, const Layout& layout, const Image& frame) {
  // Line y of the picture covers the window lines from y * picture_height / 400 on.
  std::vector<int> source_line(layout.picture_height, 0);
  for (int y = 0; y < 400; ++y)
    for (int line = y * layout.picture_height / 400; line < (y + 1) * layout.picture_height / 400;
         ++line)
      source_line[line] = y;
  for (int y = 0; y < window.height; ++y) {
    const int py = y - layout.top;
    for (int x = 0; x < window.width; ++x) {
      const int px = x - layout.left;
      const bool inside =
          px >= 0 && px < 720 * layout.scale && py >= 0 && py < layout.picture_height;
      const std::uint32_t expected = inside ? frame.At(px / layout.scale, source_line[py]) : 0;
      if (window.At(x, y) == expected) continue;
      std::ostringstream what;
      what << "pixel " << x << "," << y << (inside ? "" : " (border)") << " is " << std::hex
           << window.At(x, y) << ", not " << expected;
      return Difference{static_cast<std::size_t>(y) * window.width + x, what.str()};
    }
  }
  return std::nullopt;
}

// Each test brings up its own X server on a display number the server picks itself, and the
// program under test runs on it.
class WindowRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    dir_ = TestDir();
    xvfb_ = test::XServer::Start();
    ASSERT_NE(xvfb_, nullptr) << "Xvfb did not start, or did not say which display it took";
    display_ = xvfb_->Display();
    x_ = XClient::Connect(display_);
    ASSERT_NE(x_, nullptr) << "cannot reach Xvfb on " << display_ << " through libX11";
  }

  void TearDown() override {
    Stop(zem_);
    x_.reset();
    xvfb_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string WriteScript(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Starts the program in a window and waits until the window is shown.
  std::optional<Window> StartWindow(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ZEM_BINARY, "--frontend=window", kClock};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.env = Environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"},
                              {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy"});
    options.err_path = dir_ + "/window_err.txt";
    options.cwd = dir_;
    started_ = Clock::now();
    zem_ = Spawn(argv, options);
    if (zem_ <= 0) return std::nullopt;
    return x_->FindWindow(kTitle, 20'000);
  }

  // The exit status of the window's run, once it has ended.
  std::optional<int> WindowExit(int timeout_ms) {
    std::optional<int> status = WaitExit(zem_, timeout_ms);
    if (status) zem_ = -1;
    return status;
  }

  std::string WindowErrors() { return Slurp(dir_ + "/window_err.txt"); }

  // The frames first..last as the headless program draws them.
  std::vector<Image> HeadlessFrames(std::int64_t first, std::int64_t last) {
    std::string script = "wait " + std::to_string(first) + "\n";
    for (std::int64_t f = first; f <= last; ++f)
      script += "screenshot " + dir_ + "/frame" + std::to_string(f) + ".png\nwait 1\n";
    script += "key esc\nwait 200\n";
    std::optional<int> status = RunHeadless(WriteScript("frames.txt", script));
    EXPECT_EQ(status, 0) << "the headless run for frames " << first << "-" << last;
    std::vector<Image> frames;
    for (std::int64_t f = first; f <= last; ++f)
      if (std::optional<Image> image = ReadPng(dir_ + "/frame" + std::to_string(f) + ".png"))
        frames.push_back(std::move(*image));
    return frames;
  }

  std::optional<int> RunHeadless(const std::string& script_path) {
    SpawnOptions options;
    options.env = Environment({}, {});
    pid_t pid =
        Spawn({ZEM_BINARY, "--frontend=headless", kClock, "--script=" + script_path}, options);
    if (pid <= 0) return std::nullopt;
    std::optional<int> status = WaitExit(pid, 60'000);
    if (!status) Stop(pid);
    return status;
  }

  // The frame the window's run has reached by now, give or take its start-up.
  std::int64_t FramesSinceStart() const {
    return static_cast<std::int64_t>(
        std::chrono::duration<double>(Clock::now() - started_).count() * kFramesPerSecond);
  }

  // Captures the window a few times (one capture may fall between the rects of a frame) and
  // looks among the frames drawn around that time for one that the window shows exactly.
  void ExpectShowsAFrame(Window window, const Layout& layout) {
    ASSERT_EQ(x_->Size(window), std::make_pair(layout.window_width, layout.window_height));
    // Start-up and scheduling put the window's run behind the clock, never ahead of it.
    const std::int64_t first = std::max<std::int64_t>(1, FramesSinceStart() - 140);
    std::vector<Image> captures;
    for (int i = 0; i < 4; ++i) {
      captures.push_back(x_->Capture(window));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::int64_t last = FramesSinceStart() + 5;
    std::vector<Image> frames = HeadlessFrames(first, last);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(last - first + 1));
    Difference closest;
    for (const Image& capture : captures) {
      if (capture.pixels.empty()) continue;
      for (const Image& frame : frames) {
        std::optional<Difference> difference = Compare(capture, layout, frame);
        if (!difference) return;
        if (difference->at >= closest.at) closest = *difference;
      }
    }
    ADD_FAILURE() << "the window shows none of frames " << first << "-" << last << "; at best, "
                  << (closest.what.empty() ? "no capture" : closest.what);
  }

  std::string dir_;
  std::string display_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<test::XServer> xvfb_;
  pid_t zem_ = -1;
  Clock::time_point started_{};
};

struct LayoutCase {
  const char* name;
  std::vector<std::string> arguments;
  int resize_width, resize_height;  // 0: as opened
  Layout layout;
};

// Named in test listings by its name alone.
void PrintTo(const LayoutCase& c, std::ostream* out) {
  *out << c.name;
}

class WindowLayout : public WindowRun, public testing::WithParamInterface<LayoutCase> {};

TEST_P(WindowLayout, ShowsTheFrameScaledAndCentredThenEndsOnEsc) {
  const LayoutCase& c = GetParam();
  std::optional<Window> window = StartWindow(c.arguments);
  ASSERT_TRUE(window) << "no window; stderr: " << WindowErrors();
  // Resized once the picture is up, so that the window must be redrawn for the new size; looked at
  // late enough that the first frames, before the program drew its screen, are out of the running.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (c.resize_width != 0) x_->Resize(*window, c.resize_width, c.resize_height);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ExpectShowsAFrame(*window, c.layout);
  x_->Type(*window, "Escape");
  EXPECT_EQ(WindowExit(10'000), 0);
  EXPECT_EQ(WindowErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowLayout,
    testing::Values(
        LayoutCase{"Default2x", {}, 0, 0, {1440, 800, 2, 800, 0, 0}},
        LayoutCase{"Scale1", {"--scale=1"}, 0, 0, {720, 400, 1, 400, 0, 0}},
        LayoutCase{"Aspect2x", {"--aspect"}, 0, 0, {1440, 1080, 2, 1080, 0, 0}},
        LayoutCase{"Aspect1x", {"--aspect", "--scale=1"}, 0, 0, {720, 540, 1, 540, 0, 0}},
        LayoutCase{"ResizedRoomFor2x", {}, 1700, 1000, {1700, 1000, 2, 800, 130, 100}},
        LayoutCase{"ResizedBelow2x", {}, 1000, 700, {1000, 700, 1, 400, 140, 150}},
        LayoutCase{
            "AspectResizedToTheScreen", {"--aspect"}, 1920, 1200, {1920, 1200, 2, 1080, 240, 60}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(WindowRun, ScriptedRunMatchesTheHeadlessRun) {
  auto script = [&](const std::string& prefix) {
    return "wait 150\nscreenshot " + dir_ + "/" + prefix + "1.png\ndump " + dir_ + "/" + prefix +
           "1.txt\nkey down\nwait 40\nscreenshot " + dir_ + "/" + prefix + "2.png\ndump " + dir_ +
           "/" + prefix + "2.txt\nkey esc\nwait 300\n";
  };
  ASSERT_EQ(RunHeadless(WriteScript("headless.txt", script("headless"))), 0);
  ASSERT_TRUE(StartWindow({"--script=" + WriteScript("window.txt", script("window"))}));
  EXPECT_EQ(WindowExit(30'000), 0) << WindowErrors();
  for (const char* name : {"1.png", "1.txt", "2.png", "2.txt"}) {
    std::string headless = Slurp(dir_ + "/headless" + name),
                window = Slurp(dir_ + "/window" + name);
    EXPECT_FALSE(window.empty()) << name;
    EXPECT_TRUE(headless == window) << name << " differs between the window and headless";
  }
  EXPECT_NE(Slurp(dir_ + "/window1.txt"), Slurp(dir_ + "/window2.txt"));
}

// The screen part of a dump: characters and attributes, without the colour table and frame.
std::string ScreenOfDump(const std::string& dump) {
  std::size_t cursor = dump.find("\ncursor ");
  return dump.substr(0, cursor);
}

TEST_F(WindowRun, HostKeysReachTheProgram) {
  // The script only takes the dump; the key comes from the X server, some frames before.
  const std::string dump = dir_ + "/window.txt";
  std::optional<Window> window =
      StartWindow({"--script=" +
                   WriteScript("dump.txt", "wait 420\ndump " + dump + "\nwait 100000\nkey esc\n")});
  ASSERT_TRUE(window) << WindowErrors();
  while (FramesSinceStart() < 140) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  x_->Type(*window, "Down");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(dump) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(dump)) << WindowErrors();

  const std::string with_key = dir_ + "/with_key.txt", without_key = dir_ + "/without_key.txt";
  ASSERT_EQ(RunHeadless(WriteScript("with.txt", "wait 280\nkey down\nwait 140\ndump " + with_key +
                                                    "\nkey esc\nwait 300\n")),
            0);
  ASSERT_EQ(RunHeadless(WriteScript("without.txt",
                                    "wait 420\ndump " + without_key + "\nkey esc\nwait 300\n")),
            0);
  EXPECT_EQ(ScreenOfDump(Slurp(dump)), ScreenOfDump(Slurp(with_key)));
  EXPECT_NE(ScreenOfDump(Slurp(dump)), ScreenOfDump(Slurp(without_key)));

  x_->Type(*window, "Escape");
  EXPECT_EQ(WindowExit(10'000), 0);
}

TEST_F(WindowRun, ClosingTheWindowEndsTheRunWithStatusZero) {
  std::optional<Window> window = StartWindow({});
  ASSERT_TRUE(window) << WindowErrors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  x_->Close(*window);
  EXPECT_EQ(WindowExit(5000), 0);
  EXPECT_EQ(WindowErrors(), "");
}

TEST_F(WindowRun, SigtermEndsTheRunAsASignal) {
  ASSERT_TRUE(StartWindow({})) << WindowErrors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(zem_, SIGTERM);
  EXPECT_EQ(WindowExit(5000), 128 + SIGTERM);
}

// ---- no display -------------------------------------------------------------------------------

// A display number that no X server holds.
std::string UnusedDisplay() {
  for (int n = 900;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
}

TEST(WindowWithoutDisplay, SaysSoInOneLineAndExitsOne) {
  const std::string dir = TestDir();
  struct Case {
    const char* name;
    std::vector<std::string> display;
  } cases[] = {
      {"no DISPLAY", {}},
      {"DISPLAY of no server", {"DISPLAY=" + UnusedDisplay()}},
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.env = Environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, c.display);
    options.err_path = dir + "/err.txt";
    pid_t pid = Spawn({ZEM_BINARY, "--frontend=window"}, options);
    ASSERT_GT(pid, 0);
    std::optional<int> status = WaitExit(pid, 20'000);
    if (!status) Stop(pid);
    EXPECT_EQ(status, 1) << c.name;
    const std::string err = Slurp(options.err_path);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": " << err;
    EXPECT_EQ(err.rfind("zem: no display for the window (", 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find("--frontend=headless"), std::string::npos) << c.name << ": " << err;
  }
  std::filesystem::remove_all(dir);
}

// What ffmpeg makes of a video's frames: each one's time and the MD5 of its pixels.
std::string FrameHashes(const std::string& path) {
  std::string out;
  const std::string command = "ffmpeg -v error -i '" + path + "' -map 0:v -f framemd5 - 2>&1";
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
      if (line[0] != '#') out += line;
    pclose(pipe);
  }
  return out;
}

// Shift+F12 starts a recording beside the program's files, the title says so and which key ends
// it; pressed again, the title is back, and the file plays with its sound.
TEST_F(WindowRun, ShiftF12RecordsAVideoUntilPressedAgain) {
  std::optional<Window> window = StartWindow({});
  ASSERT_TRUE(window) << WindowErrors();
  while (FramesSinceStart() < 140) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto title_is = [&](auto&& holds) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (holds(x_->Title(*window))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  x_->TypeWith(*window, "Shift_L", "F12");
  EXPECT_TRUE(title_is([](const std::string& title) {
    return title.rfind(std::string(kTitle) + " - recording zem-", 0) == 0 &&
           title.find(".mp4 (Shift+F12 stops)") != std::string::npos;
  })) << x_->Title(*window);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  x_->TypeWith(*window, "Shift_L", "F12");
  EXPECT_TRUE(title_is([](const std::string& title) { return title == kTitle; }))
      << x_->Title(*window);
  x_->Type(*window, "Escape");
  EXPECT_EQ(WindowExit(10'000), 0) << WindowErrors();
  EXPECT_NE(WindowErrors().find("the recording is in zem-"), std::string::npos) << WindowErrors();

  std::string video;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    if (entry.path().extension() == ".mp4") video = entry.path();
  ASSERT_FALSE(video.empty()) << "no recording beside the program's files";
  ASSERT_EQ(std::system(("ffprobe -v error -show_entries stream=codec_name:format=duration -of "
                         "default=nw=1:nk=1 '" +
                         video + "' >" + dir_ + "/streams.txt")
                            .c_str()),
            0);
  std::istringstream probe(test::Slurp(dir_ + "/streams.txt"));
  std::string video_codec, audio_codec;
  double seconds = 0;
  probe >> video_codec >> audio_codec >> seconds;
  EXPECT_EQ(video_codec, "h264");
  EXPECT_EQ(audio_codec, "aac");
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 6.0);
  // The menu pulses: nearly every one of its frames is a frame of the video.
  const std::string hashes = FrameHashes(video);
  EXPECT_GT(std::count(hashes.begin(), hashes.end(), '\n'), 0.8 * seconds * kFramesPerSecond);
}

// --video in the window makes the same file, frame for frame and at the same times, as headless:
// the encoder's thread keeps every frame whatever the window's pace.
TEST_F(WindowRun, VideoOfTheWholeRunIsTheHeadlessOne) {
  const std::string script = WriteScript("tour.txt",
                                         "wait 150\nkey down\nwait 30\nkey enter\n"
                                         "wait 150\nkey esc\nwait 100\nkey esc\nwait 200\n");
  SpawnOptions headless;
  const pid_t pid = Spawn({ZEM_BINARY, "--frontend=headless", kClock, "--script=" + script,
                           "--scale=1", "--video=" + dir_ + "/headless.mkv"},
                          headless);
  ASSERT_EQ(WaitExit(pid, 60'000), 0);
  ASSERT_TRUE(StartWindow({"--script=" + script, "--scale=1", "--video=" + dir_ + "/window.mkv"}))
      << WindowErrors();
  EXPECT_EQ(WindowExit(30'000), 0) << WindowErrors();
  const std::string window_frames = FrameHashes(dir_ + "/window.mkv");
  EXPECT_GT(window_frames.size(), 1000u);
  EXPECT_TRUE(window_frames == FrameHashes(dir_ + "/headless.mkv"))
      << "the window's video differs from the headless one";
}

}  // namespace
