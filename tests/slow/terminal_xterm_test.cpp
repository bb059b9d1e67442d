// The program in a real xterm on an X server of the test's own: the window's pixels show the
// colours the program's colour table gives, through xterm's own table set by OSC 4 (the default
// for xterm) or per cell in 24-bit colour; Esc ends it. The screenshot it takes is the README's
// (ZEM_XTERM_SCREENSHOT=PATH writes it there).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/host/png.h"
#include "tests/child_process.h"
#include "tests/terminal_support.h"
#include "tests/x_client.h"

namespace {

using test::RecordedFrame;

constexpr char kTitle[] = "zem in xterm";
// The misc-fixed 9x15 font with all of Unicode's box and block characters: cells of 9x15 pixels.
constexpr char kFont[] = "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1";
constexpr int kCellWidth = 9, kCellHeight = 15;

// "" when every blank cell of the frame shows its background colour in the middle of the cell
// (blank: nothing of a glyph there to hide it), else the first that does not.
std::string BlanksDiffer(const test::Image& image, const RecordedFrame& want) {
  const pc::VideoState& video = want.picture.Video();
  for (int row = 0; row < pc::kRows; ++row)
    for (int column = 0; column < pc::kColumns; ++column) {
      const std::uint8_t code = video.text[2 * (row * pc::kColumns + column)];
      const std::uint8_t attr = video.text[2 * (row * pc::kColumns + column) + 1];
      if (!host::IsBlankGlyph(code)) continue;
      const host::Rgb rgb = test::ColourOf(video, attr >> 4 & 7);
      const std::uint32_t expected = static_cast<std::uint32_t>(rgb.r) << 16 | rgb.g << 8 | rgb.b;
      const std::uint32_t shown =
          image.At(column * kCellWidth + kCellWidth / 2, row * kCellHeight + kCellHeight / 2);
      if (shown != expected) {
        char text[96];
        std::snprintf(text, sizeof text, "column %d row %d shows %06x, want %06x", column + 1,
                      row + 1, shown, expected);
        return text;
      }
    }
  return "";
}

class XtermRun : public testing::TestWithParam<const char*> {};

TEST_P(XtermRun, TheWindowShowsTheProgramsColoursAndEscEndsIt) {
  if (!test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  if (!test::OnPath("xterm")) GTEST_SKIP() << "xterm is not installed (Debian package xterm)";
  const std::string mode = GetParam();
  // The menu, pulsing: the window shows one of these frames.
  std::vector<RecordedFrame> frames = test::HeadlessFrames("wait 700\nkey esc\nwait 400\n");
  frames.erase(frames.begin(), frames.begin() + 300);
  frames.resize(400);
  std::unique_ptr<test::XServer> server = test::XServer::Start("1024x768x24");
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  std::unique_ptr<test::XClient> x = test::XClient::Connect(server->Display());
  ASSERT_NE(x, nullptr);
  test::SpawnOptions options;
  options.env = test::Environment(
      {"DISPLAY", "TERM", "COLORTERM", "TMUX", "SSH_CONNECTION", "SSH_TTY", "LANG", "LC_ALL"},
      {"DISPLAY=" + server->Display(), "LANG=C.UTF-8"});
  std::vector<std::string> argv = {"xterm",
                                   "-T",
                                   kTitle,
                                   "-geometry",
                                   "80x25+0+0",
                                   "-b",
                                   "0",
                                   "-bw",
                                   "0",
                                   "+sb",
                                   "-fn",
                                   kFont,
                                   "-xrm",
                                   "XTerm*allowSendEvents: true",
                                   "-e",
                                   ZEM_BINARY,
                                   "--frontend=terminal",
                                   "--sound=off",
                                   std::string("--clock=") + test::kTourClock};
  if (mode != "default") argv.push_back("--colours=" + mode);
  const pid_t xterm = test::Spawn(argv, options);
  std::optional<Window> window = x->FindWindow(kTitle, 20'000);
  ASSERT_TRUE(window) << "no xterm window";
  ASSERT_EQ(x->Size(*window), std::make_pair(80 * kCellWidth, 25 * kCellHeight));
  std::string difference = "no capture";
  test::Image shot;
  for (int attempt = 0; attempt < 200 && !difference.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shot = x->Capture(*window);
    if (shot.pixels.empty()) continue;
    for (const RecordedFrame& frame : frames) {
      difference = BlanksDiffer(shot, frame);
      if (difference.empty()) break;
    }
  }
  EXPECT_EQ(difference, "") << mode;
  std::vector<pc::Pixel> pixels;
  for (std::uint32_t pixel : shot.pixels) pixels.push_back(0xFF000000u | pixel);
  const char* keep = std::getenv("ZEM_XTERM_SCREENSHOT");
  const std::string path =
      keep != nullptr && mode == "default" ? keep : test::TempPath("_" + mode + ".png");
  std::string error;
  EXPECT_TRUE(host::WritePng(path, pixels, shot.width, shot.height, error)) << error;
  x->Type(*window, "Escape");
  EXPECT_EQ(test::WaitExit(xterm, 20'000), 0) << "xterm did not end with the program";
}

INSTANTIATE_TEST_SUITE_P(Colours, XtermRun, testing::Values("default", "truecolor"));

}  // namespace
