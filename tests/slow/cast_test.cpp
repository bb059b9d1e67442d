// The run kept as an asciinema cast: asciinema itself reads the file (its `cat`, on a terminal of
// libvterm), and libvterm fed the cast's events shows, after each one and until the next, the
// frame of the headless run that the event's time names, cell by cell and colour by colour.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/expected_screen.h"
#include "tests/terminal_support.h"
#include "tests/vterm_client.h"
#include "tests/vterm_screen.h"

namespace {

constexpr char kTour[] =
    "wait 150\nkey down\nwait 20\nkey up\nwait 30\nkey enter\nwait 200\nkey esc\nwait 150\n"
    "key esc\nwait 200\n";
constexpr double kFrameSeconds = 4041.0 / 283220.0;

struct Event {
  double seconds = 0;
  std::string bytes;
};

// Appends the UTF-8 of a code point.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The events of a cast: each line after the header is [seconds, "o", "text"].
std::vector<Event> ReadCast(const std::string& path, std::string& header) {
  std::ifstream in(path);
  std::getline(in, header);
  std::vector<Event> events;
  for (std::string line; std::getline(in, line);) {
    Event event;
    event.seconds = std::strtod(line.c_str() + 1, nullptr);
    const std::size_t open = line.find(", \"o\", \"");
    EXPECT_NE(open, std::string::npos) << line.substr(0, 80);
    if (open == std::string::npos) break;
    for (std::size_t i = open + 8; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        event.bytes += line[i];
        continue;
      }
      const char escape = line[++i];
      if (escape == 'u') {
        PutUtf8(event.bytes, static_cast<char32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
      } else {
        event.bytes += escape == 'n' ? '\n' : escape;
      }
    }
    events.push_back(std::move(event));
  }
  return events;
}

class Cast : public testing::TestWithParam<const char*> {};

TEST_P(Cast, ReplaysTheHeadlessFramesAtTheirTimes) {
  const std::string colours = GetParam();
  const std::string script = test::TempPath("_tour.txt");
  std::ofstream(script) << kTour;
  const std::string path = test::TempPath(".cast");
  const std::string command =
      std::string(ZEM_BINARY) +
      " --frontend=headless --clock=1997-07-15T21:00:00 --script=" + script + " --cast=" + path +
      " --colours=" + colours + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::string header;
  const std::vector<Event> events = ReadCast(path, header);
  EXPECT_EQ(header.rfind("{\"version\": 2, \"width\": 80, \"height\": 25,", 0), 0u) << header;
  ASSERT_GT(events.size(), 100u);

  // asciinema reads the file as this test does: what it writes out is the events' bytes.
  test::VtermClient asciinema({"asciinema", "cat", path}, {});
  ASSERT_EQ(asciinema.WaitExit(20'000), 0);
  std::string all;
  for (const Event& event : events) all += event.bytes;
  EXPECT_EQ(asciinema.Output(), all) << "asciinema cat writes other bytes than the events hold";

  host::EncoderOptions options;
  options.colours = colours == "palette" ? host::ColourMode::Palette : host::ColourMode::TrueColour;
  const std::vector<test::RecordedFrame> frames = test::HeadlessFrames(kTour);
  test::VtermScreen terminal(80, 25);
  // The last event gives the terminal back; each one before draws a frame (frames[0] is the
  // picture before the first frame of the run, which the cast begins with).
  for (std::size_t e = 0; e + 1 < events.size(); ++e) {
    terminal.Feed(events[e].bytes);
    const double index = events[e].seconds / kFrameSeconds;
    const auto first = static_cast<std::size_t>(std::llround(index)) + 1;
    ASSERT_NEAR(index, std::round(index), 1e-3) << "event " << e << " is between frames";
    const std::size_t end =
        static_cast<std::size_t>(std::llround(events[e + 1].seconds / kFrameSeconds)) + 1;
    for (std::size_t f = first; f < std::min(end, frames.size()); ++f) {
      const std::string differs =
          test::CompareScreen(terminal, frames[f].picture.Video(), frames[f].frame, options);
      ASSERT_EQ(differs, "") << "frame " << frames[f].frame << " after event " << e;
    }
  }
  terminal.Feed(events.back().bytes);
  EXPECT_FALSE(terminal.AltScreen()) << "the terminal is not given back";
  // Then the program's closing lines, as the terminal front end leaves them.
  EXPECT_EQ(terminal.RowText(0).rfind("Thank you for using the ZEM application.", 0), 0u)
      << terminal.RowText(0);
  EXPECT_EQ(terminal.RowText(1).rfind("Keep the scene alive in 1997", 0), 0u)
      << terminal.RowText(1);
  std::remove(path.c_str());
  std::remove(script.c_str());
}

INSTANTIATE_TEST_SUITE_P(Colours, Cast, testing::Values("truecolor", "palette"));

// A cast is UTF-8 by its format; a code page 437 cast is refused before the run.
TEST(CastOptions, CodePage437IsRefused) {
  const std::string command = std::string(ZEM_BINARY) +
                              " --frontend=headless --cast=/dev/null --charset=cp437 >/dev/null "
                              "2>&1";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
}

}  // namespace
