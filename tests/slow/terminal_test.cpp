// The terminal front end as a user has it: the real program on a pty, what it writes read by a
// real terminal emulator (libvterm), frame by frame against the same script run headless; keys
// typed at it in the terminals' own encodings; the terminal's size; every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/golden_record.h"
#include "tests/terminal_support.h"
#include "tests/vterm_client.h"

namespace {

namespace fs = std::filesystem;

using host::Charset;
using host::ColourMode;
using test::RecordedFrame;
using test::Slurp;
using test::TestDirectory;
using test::TextRows;
using test::VtermClient;
using test::VtermScreen;

const fs::path kGoldenDir = fs::path(ZEM_SOURCE_DIR) / "tests" / "golden";
const std::string kClock = std::string("--clock=") + test::kTourClock;
constexpr double kFramesPerSecond = 28'322'000.0 / (900 * 449);

std::vector<std::string> Command(std::vector<std::string> extra) {
  std::vector<std::string> argv = {ZEM_BINARY, "--frontend=terminal", "--sound=off", kClock};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// How long a run of the script takes in real time, with room for a slow machine.
int TimeoutMs(const std::vector<RecordedFrame>& frames) {
  return static_cast<int>(frames.size() / kFramesPerSecond * 1000) + 30'000;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// "" when the terminal is its own again, showing only the lines given, else what is wrong.
std::string GivenBackShowing(const VtermScreen& terminal, const std::vector<std::string>& lines) {
  if (terminal.AltScreen()) return "still on the alternate screen";
  if (!terminal.CursorVisible()) return "the cursor is hidden";
  for (int i = 0; i < 16; ++i)
    if (terminal.PaletteColour(i) != terminal.InitialPaletteColour(i))
      return "colour " + std::to_string(i) + " of the terminal's table is not its own";
  for (int row = 0; row < terminal.Rows(); ++row) {
    const std::string want = row < static_cast<int>(lines.size()) ? lines[row] : "";
    const std::string got = Trimmed(terminal.RowText(row));
    if (got != want) return "row " + std::to_string(row + 1) + " shows '" + got + "'";
  }
  return "";
}

// The rows above the cursor when the program has ended: its closing lines.
std::vector<std::string> ClosingLines(const RecordedFrame& last) {
  std::vector<std::string> rows = TextRows(last.picture.Video());
  rows.resize(static_cast<std::size_t>(last.picture.Video().cursor_row));
  for (std::string& row : rows) row = Trimmed(row);
  return rows;
}

struct TourCase {
  const char* tour;
  const char* colours;
  const char* charset;
  host::EncoderOptions options;
};

void PrintTo(const TourCase& c, std::ostream* out) {
  *out << c.tour << " " << c.colours << " " << c.charset;
}

std::string TourName(const testing::TestParamInfo<TourCase>& info) {
  return std::string(info.param.colours) + "_" + info.param.charset + "_" + info.param.tour;
}

class TerminalTour : public testing::TestWithParam<TourCase> {};

// A tour of the golden record run in the terminal: every frame the terminal is sent shows exactly
// one frame of the headless run, in its order, in the colours its table gave it; no picture that
// stood for a second went unshown; the program ran the same frames (its screenshots are the
// record's); and at the end the terminal is its own again with the two closing lines on it.
TEST_P(TerminalTour, ShowsTheHeadlessRunsFramesAndGivesTheTerminalBack) {
  const TourCase& c = GetParam();
  const std::string script_path = (kGoldenDir / (std::string(c.tour) + ".txt")).string();
  const std::vector<RecordedFrame> expected = test::HeadlessFrames(Slurp(script_path));
  ASSERT_GT(expected.size(), 100u);
  test::FrameWatcher watcher(expected, c.options);
  const TestDirectory directory;
  VtermClient::Options options;
  options.cp437 = c.options.charset == Charset::Cp437;
  options.cwd = directory.Path().string();
  options.observer = [&](const VtermScreen& terminal, char byte) { watcher.Take(terminal, byte); };
  VtermClient client(Command({"--script=" + script_path, std::string("--colours=") + c.colours,
                              std::string("--charset=") + c.charset}),
                     options);
  ASSERT_EQ(client.WaitExit(TimeoutMs(expected)), 0) << TextRows(client.Screen())[0];
  EXPECT_EQ(watcher.Failure(), "");
  EXPECT_EQ(watcher.MissedStretch(70), "");
  for (const auto& [value, hash] : test::ReadGoldenRecord(c.tour).values) {
    const std::string name = value.substr(value.find(':') + 1);
    if (value.rfind("file:", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      EXPECT_EQ(test::PngPixelHash(directory / name), hash) << name;
    }
  }
  EXPECT_EQ(GivenBackShowing(client.Screen(), ClosingLines(expected.back())), "");
  if (c.options.colours == ColourMode::Palette) {
    EXPECT_GE(client.Screen().PaletteResets(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TerminalTour,
    testing::Values(
        TourCase{"boards", "palette", "utf8", {ColourMode::Palette, Charset::Utf8}},
        TourCase{"history", "truecolor", "utf8", {ColourMode::TrueColour, Charset::Utf8}},
        TourCase{"greetings", "256", "utf8", {ColourMode::Colours256, Charset::Utf8}},
        TourCase{"forms_left", "16", "utf8", {ColourMode::Colours16, Charset::Utf8}},
        TourCase{"application_role3", "palette", "cp437", {ColourMode::Palette, Charset::Cp437}},
        TourCase{"history", "truecolor", "cp437", {ColourMode::TrueColour, Charset::Cp437}}),
    TourName);

// Waits until the terminal shows the characters of the picture (with its corner at the given
// cell); "" then, else the first row that differs.
std::string WaitForText(VtermClient& client, const RecordedFrame& want, int origin_column = 0,
                        int origin_row = 0, int timeout_ms = 10'000) {
  client.WaitUntil(
      [&] {
        return test::RowsDiffer(client.Screen(), want, Charset::Utf8, origin_column, origin_row)
            .empty();
      },
      timeout_ms);
  return test::RowsDiffer(client.Screen(), want, Charset::Utf8, origin_column, origin_row);
}

// From the main menu to the general form, as a caller's keys go, each screen held to the headless
// run's dump of it (menu.txt, roles.txt, form.txt); says what differed, or nothing.
std::string WalkToTheGeneralForm(VtermClient& client, std::map<std::string, RecordedFrame>& dumps) {
  if (std::string error = WaitForText(client, dumps["menu.txt"]); !error.empty()) return error;
  client.Send("\x1B[B\x1B[B\x1B[B\r");
  if (std::string error = WaitForText(client, dumps["roles.txt"]); !error.empty()) return error;
  client.Send("\r");
  return WaitForText(client, dumps["form.txt"]);
}

// Keys as terminals send them, through the pty, do what the same keys do in a headless run:
// cursor keys in three encodings, Enter, UTF-8 text, Home and End as the VT220 and xterm's
// application mode send them, Backspace as DEL, Alt+x (nothing), a lone Esc told from the start of
// a sequence. The program starts in the defaults for this terminal (palette, UTF-8).
TEST(TerminalKeys, KeysFromTheTerminalDoWhatTheSameKeysDoHeadless) {
  const TestDirectory directory;
  const std::string script =
      "wait 300\ndump menu.txt\n"
      "key down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\nkey enter\nwait 200\n"
      "dump roles.txt\n"
      "key enter\nwait 200\ndump form.txt\n"
      "type Z\xC3\xA9x\nwait 2\nkey left\nwait 2\ntype y\nwait 2\nkey home\nwait 2\n"
      "type A\nwait 2\nkey end\nwait 2\nkey backspace\nwait 60\ndump typed.txt\n"
      "key esc\nwait 300\ndump left.txt\nkey esc\nwait 300\nkey esc\nwait 400\n";
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory, script, {"menu.txt", "roles.txt", "form.txt", "typed.txt", "left.txt"});
  VtermClient::Options options;
  options.cwd = directory.Path().string();
  VtermClient client(Command({}), options);
  ASSERT_EQ(WaitForText(client, dumps["menu.txt"]), "");
  client.Send("\x1B[B");
  client.Send("\x1BOB");
  client.Send("\x1B[1;5B");
  client.Send("\r");
  ASSERT_EQ(WaitForText(client, dumps["roles.txt"]), "");
  client.Send("\r");
  ASSERT_EQ(WaitForText(client, dumps["form.txt"]), "");
  client.Send("Z\xC3\xA9x\x1B[Dy\x1B[1~A\x1BOF\x7F\x1Bx");
  ASSERT_EQ(WaitForText(client, dumps["typed.txt"]), "");
  const pc::VideoState& typed = dumps["typed.txt"].picture.Video();
  // The cursor where the field's next character goes, once it blinks on.
  EXPECT_TRUE(client.WaitUntil([&] { return client.Screen().CursorVisible(); }, 2000));
  EXPECT_EQ(client.Screen().CursorColumn(), typed.cursor_column);
  EXPECT_EQ(client.Screen().CursorRow(), typed.cursor_row);
  client.Send("\x1B");
  ASSERT_EQ(WaitForText(client, dumps["left.txt"]), "");
  client.Send("\x1B");
  client.Send("\x1B");
  EXPECT_EQ(client.WaitExit(10'000), 0);
}

// A caller pastes the glyphs of ESC (as a UTF-8 terminal sends left arrows) around a clear, a
// title and a cursor report, a heart and a house (codes 3 and 127), a Tab and an X, and saves:
// the form shows what the same keys show headless, the glyphs typed nothing, and the file holds
// no control code but its line ends, the Tab written as a space.
TEST(TerminalKeys, TypedControlCodesNeverReachTheFile) {
  const TestDirectory directory;
  const std::string typed =
      "\xE2\x86\x90[2J\xE2\x86\x90]0;pwned\xE2\x86\x90\\\xE2\x86\x90[6n\xE2\x99\xA5\xE2\x8C\x82";
  const std::string script =
      "wait 300\ndump menu.txt\n"
      "key down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\nkey enter\nwait 200\n"
      "dump roles.txt\n"
      "key enter\nwait 200\ndump form.txt\n"
      "type " +
      typed +
      "\nwait 2\nkey tab\nwait 2\ntype X\nwait 60\ndump typed.txt\n"
      "key f10\nwait 60\ndump saving.txt\nwait 340\ndump saved.txt\n"
      "key esc\nwait 300\ndump left.txt\nkey esc\nwait 300\nkey esc\nwait 400\n";
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory, script,
      {"menu.txt", "roles.txt", "form.txt", "typed.txt", "saving.txt", "saved.txt", "left.txt"});
  const std::string headless_file = Slurp(directory / "zem.apl");
  ASSERT_NE(headless_file, "");
  fs::remove(directory / "zem.apl");
  VtermClient::Options options;
  options.cwd = directory.Path().string();
  VtermClient client(Command({}), options);
  ASSERT_EQ(WalkToTheGeneralForm(client, dumps), "");
  // In one go, as a paste: 21 keys, more than the BIOS buffer's 15, which the front end holds
  // until the program has read the ones before.
  client.Send(typed + "\tX");
  ASSERT_EQ(WaitForText(client, dumps["typed.txt"]), "");
  EXPECT_NE(TextRows(client.Screen())[8].find("Handle: [[2J]0;pwned\\[6n\xE2\x97\x8BX"),
            std::string::npos);
  client.Send("\x1B[21~");
  ASSERT_EQ(WaitForText(client, dumps["saving.txt"]), "");
  ASSERT_EQ(WaitForText(client, dumps["saved.txt"]), "");
  const std::string file = Slurp(directory / "zem.apl");
  const std::regex time("Time: [0-9]+:[0-9]+:[0-9]+");
  EXPECT_EQ(std::regex_replace(file, time, ""), std::regex_replace(headless_file, time, ""));
  EXPECT_NE(file.find("Handle: [[2J]0;pwned\\[6n X.........]"), std::string::npos);
  // No control code but CR LF: with the line ends taken out, every code is 32 or more, and not 127.
  const std::string text = std::regex_replace(file, std::regex("\r\n"), "");
  EXPECT_EQ(std::count_if(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }),
            0);
  client.Send("\x1B");
  ASSERT_EQ(WaitForText(client, dumps["left.txt"]), "");
  client.Send("\x1B");
  client.Send("\x1B");
  EXPECT_EQ(client.WaitExit(10'000), 0);
}

// Centred in a larger terminal; a note in a smaller one, and the program back when it is large
// enough again.
TEST(TerminalSize, CentredInALargerTerminalANoteInASmallerOne) {
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory, "wait 300\ndump menu.txt\nkey esc\nwait 400\n", {"menu.txt"});
  VtermClient::Options options;
  options.columns = 100;
  options.rows = 31;
  VtermClient client(Command({}), options);
  ASSERT_EQ(WaitForText(client, dumps["menu.txt"], 10, 3), "");
  for (int row = 0; row < 31; ++row)
    for (int column = 0; column < 100; ++column)
      if (row < 3 || row >= 28 || column < 10 || column >= 90) {
        ASSERT_TRUE(client.Screen().CellAt(column, row).bg_default &&
                    client.Screen().CellAt(column, row).character == U' ')
            << "the margin at column " << column + 1 << " row " << row + 1 << " is drawn on";
      }
  client.Resize(60, 20);
  EXPECT_TRUE(client.WaitUntil(
      [&] { return Trimmed(client.Screen().RowText(1)) == "This one is 60x20."; }, 5000))
      << client.Screen().RowText(1);
  EXPECT_EQ(Trimmed(client.Screen().RowText(0)), "zem needs a terminal of 80x25.");
  client.Resize(80, 25);
  EXPECT_EQ(WaitForText(client, dumps["menu.txt"]), "");
}

struct WayOut {
  const char* name;
  int signal_number;  // sent to the program; 0: typed as Ctrl+C
  int status;
  const char* line;  // what the program says after the terminal is its own again
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.name;
}

class TerminalWayOut : public testing::TestWithParam<WayOut> {};

// The first child of a process, once it has one (0 until then).
pid_t ChildOf(pid_t parent) {
  pid_t child = 0;
  std::ifstream("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                "/children") >>
      child;
  return child;
}

// However the run ends, the terminal is given back: its screen, cursor, colour table and modes;
// a clean end says why in one line and leaves nothing else. The program runs under a shell, as a
// user starts it, which then reads for half a second what the terminal still sends: none of the
// terminal's answers to the program reaches it.
TEST_P(TerminalWayOut, TheTerminalIsGivenBack) {
  const WayOut& way = GetParam();
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory, "wait 300\ndump menu.txt\nkey esc\nwait 400\n", {"menu.txt"});
  // The shell's own messages (a signal's name) are not the program's: its errors go nowhere,
  // and the program runs in a subshell that takes its own.
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      "trap : INT QUIT; exec 4>&2 2>/dev/null; (exec \"$0\" \"$@\" 2>&4); echo $? >status; "
      "stty -icanon -echo min 0 time 5; cat >leftover"};
  for (const std::string& arg : Command({})) argv.push_back(arg);
  VtermClient::Options options;
  options.cwd = directory.Path().string();
  VtermClient client(argv, options);
  ASSERT_EQ(WaitForText(client, dumps["menu.txt"]), "");
  ASSERT_TRUE(client.Screen().AltScreen());
  const pid_t program = ChildOf(client.Pid());
  ASSERT_GT(program, 0);
  // Frames go out meanwhile that the terminal has not taken in: their answers come after the
  // signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (way.signal_number == 0)
    client.Send("\x03");
  else
    kill(program, way.signal_number);
  EXPECT_EQ(client.WaitExit(10'000), 0);
  EXPECT_EQ(std::atoi(Slurp(directory / "status").c_str()), way.status);
  EXPECT_EQ(GivenBackShowing(client.Screen(), {way.line}), "");
  EXPECT_EQ(Slurp(directory / "leftover"), "") << "reached the shell";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalWayOut,
    testing::Values(WayOut{"SIGTERM", SIGTERM, 143, "zem: stopped by SIGTERM"},
                    WayOut{"SIGINT", SIGINT, 130, "zem: stopped by SIGINT"},
                    WayOut{"CtrlC", 0, 130, "zem: stopped by SIGINT"},
                    WayOut{"SIGHUP", SIGHUP, 129, "zem: stopped by SIGHUP"},
                    WayOut{"SIGQUIT", SIGQUIT, 131, "zem: stopped by SIGQUIT"},
                    WayOut{"SIGUSR1", SIGUSR1, 128 + SIGUSR1, "zem: stopped by SIGUSR1"},
                    WayOut{"SIGALRM", SIGALRM, 128 + SIGALRM, "zem: stopped by SIGALRM"},
                    WayOut{"SIGXCPU", SIGXCPU, 128 + SIGXCPU, "zem: stopped by SIGXCPU"},
                    WayOut{"SIGRTMIN3", SIGRTMIN + 3, 128 + SIGRTMIN + 3,
                           "zem: stopped by SIGRTMIN+3"},
                    WayOut{"SIGSEGV", SIGSEGV, 128 + SIGSEGV, ""},
                    WayOut{"SIGABRT", SIGABRT, 128 + SIGABRT, ""},
                    WayOut{"SIGTRAP", SIGTRAP, 128 + SIGTRAP, ""}),
    [](const testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

// A line dropped (SIGHUP) while the saving box stands, the save on its way, saves first: the
// application is on the disk and the run ends as a hang-up does.
TEST(TerminalWayOut, AHangUpWhileTheSavingBoxStandsSavesFirst) {
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory,
      "wait 300\ndump menu.txt\nkey down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\n"
      "key enter\nwait 200\ndump roles.txt\nkey enter\nwait 200\ndump form.txt\nkey esc\n"
      "wait 300\nkey esc\nwait 300\nkey esc\nwait 400\n",
      {"menu.txt", "roles.txt", "form.txt"});
  VtermClient::Options options;
  options.cwd = directory.Path().string();
  VtermClient client(Command({}), options);
  ASSERT_EQ(WalkToTheGeneralForm(client, dumps), "");
  client.Send("Vortex\x1B[21~");
  ASSERT_TRUE(client.WaitUntil(
      [&] {
        for (int row = 0; row < 25; ++row)
          if (client.Screen().RowText(row).find("...SAViNG...") != std::string::npos) return true;
        return false;
      },
      10'000));
  kill(client.Pid(), SIGHUP);
  EXPECT_EQ(client.WaitExit(10'000), 129);
  EXPECT_NE(Slurp(directory / "zem.apl").find("Vortex"), std::string::npos) << "not saved";
}

// Whether the process is stopped.
bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state == "T";
}

// Stopped by SIGTSTP (kill -TSTP) or SIGTTIN under a shell of job control, the program gives the
// terminal back first, and none of the terminal's answers reaches the shell; brought back (fg,
// SIGCONT) it takes the terminal again, draws it whole and goes on: its keys come raw again (an
// Esc alone ends it), though the terminal was in the shell's line mode meanwhile.
TEST(TerminalWayOut, AStopGivesTheTerminalBackAndGoingOnTakesItAgain) {
  const TestDirectory directory;
  std::vector<std::string> closing_lines;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory, "wait 300\ndump menu.txt\nkey esc\nwait 400\n", {"menu.txt"}, &closing_lines);
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      "set -m; exec 4>&2 2>/dev/null; \"$0\" \"$@\" 2>&4; read a; "
      "echo \"$a\" >typed; fg >/dev/null; read b; echo \"$b\" >>typed; "
      "fg >/dev/null"};
  for (const std::string& arg : Command({})) argv.push_back(arg);
  VtermClient::Options options;
  options.cwd = directory.Path().string();
  VtermClient client(argv, options);
  ASSERT_EQ(WaitForText(client, dumps["menu.txt"]), "");
  const pid_t program = ChildOf(client.Pid());
  ASSERT_GT(program, 0);
  std::vector<std::string> typed;
  for (const int stop : {SIGTSTP, SIGTTIN}) {
    kill(program, stop);
    ASSERT_TRUE(client.WaitUntil([&] { return Stopped(program); }, 10'000)) << stop;
    client.WaitUntil([] { return false; }, 300);
    // The shell's screen, with what was typed at it before.
    EXPECT_EQ(GivenBackShowing(client.Screen(), typed), "") << stop;
    typed.push_back(stop == SIGTSTP ? "one" : "two");
    client.Send(typed.back() + "\n");  // at the shell's prompt, then fg
    ASSERT_EQ(WaitForText(client, dumps["menu.txt"]), "") << stop;
    EXPECT_TRUE(client.Screen().AltScreen()) << stop;
  }
  client.WaitUntil([] { return false; }, 500);
  client.Send("\x1B");
  EXPECT_EQ(client.WaitExit(10'000), 0);
  typed.insert(typed.end(), closing_lines.begin(), closing_lines.end());
  EXPECT_EQ(GivenBackShowing(client.Screen(), typed), "");
  EXPECT_EQ(Slurp(directory / "typed"), "one\ntwo\n") << "what reached the shell";
}

// The fades' last frames: a frame whose colour table differs from the one before, after which
// the table stands for at least min_stand frames (the cells may change meanwhile). The index of
// each, and of the last frame with its table.
std::vector<std::pair<std::size_t, std::size_t>> FadeEnds(const std::vector<RecordedFrame>& frames,
                                                          std::size_t min_stand) {
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const auto& dac = frames[k].picture.Video().dac;
    if (dac == frames[k - 1].picture.Video().dac) continue;
    std::size_t last = k;
    while (last + 1 < frames.size() && frames[last + 1].picture.Video().dac == dac) ++last;
    if (last - k >= min_stand) ends.push_back({k, last});
  }
  return ends;
}

// Over a 56 kbit/s line (a throttled pty, 10 bits a byte) in 24-bit colour, where a fade's frames
// cost far more than the line carries, the frames that do not fit are skipped, never queued: every
// frame that arrives is one of the run's, whole, and the last frame of every fade arrives while its
// colours stand. (How far behind the line runs is measured by bench/terminal_bench.sh.)
TEST(TerminalSlowLine, EveryFadeEndsOnTheTerminalOverFiftySixKilobits) {
  const std::string script_path = (kGoldenDir / "members.txt").string();
  const std::vector<RecordedFrame> expected = test::HeadlessFrames(Slurp(script_path));
  const host::EncoderOptions truecolor{ColourMode::TrueColour, Charset::Utf8};
  const std::vector<std::pair<std::size_t, std::size_t>> fade_ends = FadeEnds(expected, 35);
  ASSERT_GE(fade_ends.size(), 5u) << "the tour has fades";
  test::FrameWatcher watcher(expected, truecolor);
  VtermClient::Options options;
  options.observer = [&](const VtermScreen& terminal, char byte) { watcher.Take(terminal, byte); };
  std::vector<std::string> argv = {THROTTLE, "--bps=56000", "--"};
  for (const std::string& arg : Command({"--script=" + script_path, "--colours=truecolor"}))
    argv.push_back(arg);
  VtermClient client(argv, options);
  ASSERT_EQ(client.WaitExit(TimeoutMs(expected)), 0);
  EXPECT_EQ(watcher.Failure(), "");
  const std::vector<std::size_t>& shown = watcher.Shown();
  EXPECT_LT(shown.size(), expected.size() / 2) << "frames were not skipped: the line kept up";
  // A structured binding is not captured by clang 14, the fuzz build's compiler.
  for (const auto& [end, last] : fade_ends)
    EXPECT_NE(
        std::find_if(shown.begin(), shown.end(),
                     [end = end, last = last](std::size_t k) { return k >= end && k <= last; }),
        shown.end())
        << "the fade that ends at frame " << expected[end].frame
        << " never ended on the terminal while its colours stood (to frame " << expected[last].frame
        << ")";
}

// Over 9,600 bit/s in 24-bit colour, where the pulse alone would take more than the line carries,
// a key's effect is not held up behind the frames already on their way: the bar's move shows on
// the terminal within 400 bytes of the line (about 0.4 s) after the key, every time. The bytes are
// counted, not the time, so a loaded machine changes nothing.
TEST(TerminalSlowLine, AKeysEffectIsNotHeldUpOverNineThousandSixHundredBits) {
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory, "wait 300\ndump menu.txt\nkey down\nwait 20\ndump down.txt\nkey esc\nwait 400\n",
      {"menu.txt", "down.txt"});
  // A cell of the first item's label, which the bar leaves for the second: its colour there is
  // the list's plain colour, which stands still while the bar pulses.
  const pc::VideoState& menu = dumps["menu.txt"].picture.Video();
  const pc::VideoState& down = dumps["down.txt"].picture.Video();
  int cell = 0;
  while (cell < host::kCells && (menu.text[2 * cell + 1] == down.text[2 * cell + 1] ||
                                 host::IsBlankGlyph(menu.text[2 * cell])))
    ++cell;
  ASSERT_LT(cell, host::kCells);
  const host::Rgb plain = host::ShownColours(down)[down.text[2 * cell + 1] & 15];
  std::vector<std::string> argv = {THROTTLE, "--bps=9600", "--"};
  for (const std::string& arg : Command({"--colours=truecolor"})) argv.push_back(arg);
  VtermClient client(argv, {});
  ASSERT_EQ(WaitForText(client, dumps["menu.txt"], 0, 0, 120'000), "");
  // The opening's fade has ended on the terminal once the last glyph of a colour that does not
  // pulse shows in its full colour (a frame goes out row by row): from then on only the pulse
  // goes out.
  int still = host::kCells - 1;
  while (still >= 0 &&
         (host::IsBlankGlyph(menu.text[2 * still]) || (menu.text[2 * still + 1] & 15) == 3 ||
          host::ShownColours(menu)[menu.text[2 * still + 1] & 15] == host::Rgb{}))
    --still;
  ASSERT_GE(still, 0);
  const host::Rgb full = host::ShownColours(menu)[menu.text[2 * still + 1] & 15];
  ASSERT_TRUE(client.WaitUntil(
      [&] { return client.Screen().CellAt(still % 80, still / 80).fg == full; }, 120'000));
  auto left = [&] { return client.Screen().CellAt(cell % 80, cell / 80).fg == plain; };
  for (int press = 0; press < 6; ++press) {
    client.WaitUntil([] { return false; }, 700);
    const bool down_key = press % 2 == 0;
    const std::size_t before = client.Output().size();
    client.Send(down_key ? "\x1B[B" : "\x1B[A");
    ASSERT_TRUE(client.WaitUntil([&] { return left() == down_key; }, 30'000)) << "press " << press;
    EXPECT_LE(client.Output().size() - before, 400u) << "press " << press;
  }
  client.Send("\x1B");
  EXPECT_EQ(client.WaitExit(30'000), 0);
}

struct DefaultsCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> options;
  const char* colours;  // as the bytes show them; "linux" for the console's own palette
  Charset charset;
};

// How the colours and the characters went out, read from the bytes.
std::string ColoursSent(const std::string& bytes) {
  if (bytes.find("\x1B]P") != std::string::npos) return "linux";
  if (bytes.find("\x1B]4;") != std::string::npos) return "palette";
  if (std::regex_search(bytes, std::regex("\x1B\\[[0-9;]*[34]8;2;"))) return "truecolor";
  if (std::regex_search(bytes, std::regex("\x1B\\[[0-9;]*[34]8;5;"))) return "256";
  return "16";
}

// Each terminal gets the cheapest faithful way of showing the colours it is known to take, and
// the characters its locale takes; the options have the last word.
TEST(TerminalDefaults, TheModesFitTheTerminal) {
  const std::vector<DefaultsCase> cases = {
      {"xterm in a UTF-8 locale",
       {"TERM=xterm-256color", "LANG=C.UTF-8"},
       {},
       "palette",
       Charset::Utf8},
      {"xterm in a locale of bytes", {"TERM=xterm", "LANG=C"}, {}, "palette", Charset::Cp437},
      {"VTE", {"TERM=vte-256color", "LANG=C.UTF-8"}, {}, "palette", Charset::Utf8},
      {"foot", {"TERM=foot", "LANG=C.UTF-8"}, {}, "palette", Charset::Utf8},
      {"the Linux console", {"TERM=linux", "LANG=C.UTF-8"}, {}, "linux", Charset::Utf8},
      {"tmux", {"TERM=tmux-256color", "LANG=C.UTF-8"}, {}, "truecolor", Charset::Utf8},
      {"tmux calling itself screen",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0", "LANG=C.UTF-8"},
       {},
       "truecolor",
       Charset::Utf8},
      {"a terminal of 24-bit colour by another name",
       {"TERM=mlterm", "COLORTERM=truecolor", "LANG=C.UTF-8"},
       {},
       "truecolor",
       Charset::Utf8},
      {"a terminal of 256 colours",
       {"TERM=putty-256color", "LANG=C.UTF-8"},
       {},
       "256",
       Charset::Utf8},
      {"a terminal of 16", {"TERM=vt100", "LANG=C.UTF-8"}, {}, "16", Charset::Utf8},
      {"the options have the last word",
       {"TERM=xterm-256color", "LANG=C.UTF-8"},
       {"--colours=256", "--charset=cp437"},
       "256",
       Charset::Cp437},
  };
  // All at once: each waits for its main screen, drawn in characters past ASCII.
  std::vector<std::unique_ptr<VtermClient>> clients;
  for (const DefaultsCase& c : cases) {
    VtermClient::Options options;
    options.environment = c.environment;
    options.cp437 = c.charset == Charset::Cp437;
    clients.push_back(std::make_unique<VtermClient>(Command(c.options), options));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    VtermClient& client = *clients[i];
    const bool drawn = client.WaitUntil(
        [&] {
          const std::string& out = client.Output();
          return std::any_of(out.begin(), out.end(), [](char b) { return b & 0x80; });
        },
        10'000);
    EXPECT_TRUE(drawn) << cases[i].name;
    const std::string& out = client.Output();
    EXPECT_EQ(ColoursSent(out), cases[i].colours) << cases[i].name;
    const bool utf8 = out.find("\xE2\x96") != std::string::npos;
    EXPECT_EQ(utf8, cases[i].charset == Charset::Utf8) << cases[i].name;
  }
}

// A terminal that only prints lines (TERM=dumb) is told so in one line, and sent nothing else.
TEST(TerminalDefaults, ADumbTerminalIsRefusedInOneLine) {
  VtermClient::Options options;
  options.environment = {"TERM=dumb", "LANG=C.UTF-8"};
  VtermClient client(Command({}), options);
  EXPECT_EQ(client.WaitExit(10'000), 1);
  const std::string& out = client.Output();
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_EQ(out.rfind("zem: TERM=dumb: this terminal cannot place its cursor", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The song and the speaker play where the terminal is the user's own (an audio device there),
// not over ssh unless asked for.
TEST(TerminalSound, OnForALocalTerminalOffOverSsh) {
  struct Case {
    const char* name;
    std::vector<std::string> environment, options;
    bool sound;
  };
  const std::string ssh = "SSH_CONNECTION=192.0.2.7 50022 192.0.2.1 22";
  const Case cases[] = {
      {"a local terminal", {}, {}, true},
      {"over ssh", {ssh}, {}, false},
      {"asked not to", {}, {"--sound=off"}, false},
      {"asked to over ssh", {ssh}, {"--sound=on"}, true},
  };
  std::vector<std::unique_ptr<VtermClient>> clients;
  for (const Case& c : cases) {
    VtermClient::Options options;
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "SDL_AUDIODRIVER=dummy"};
    options.environment.insert(options.environment.end(), c.environment.begin(),
                               c.environment.end());
    std::vector<std::string> argv = {ZEM_BINARY, "--frontend=terminal", "--stats"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    clients.push_back(std::make_unique<VtermClient>(argv, options));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    VtermClient& client = *clients[i];
    client.WaitUntil([] { return false; }, 1500);
    kill(client.Pid(), SIGTERM);
    EXPECT_EQ(client.WaitExit(10'000), 143) << cases[i].name;
    const std::string stats = client.Screen().RowText(1) + client.Screen().RowText(2);
    EXPECT_EQ(stats.find("audio buffers") != std::string::npos, cases[i].sound)
        << cases[i].name << ": " << stats;
  }
}

// With no device to play on (an ALSA with no card), the sound library's own lines ("ALSA lib
// pcm.c:...: Unknown PCM default") are never shown; the program says why there is no sound in
// one line, and only to a user who asked for sound.
TEST(TerminalSound, NoDeviceIsSaidInOneLineOnlyWhenSoundWasAskedFor) {
  const TestDirectory directory;
  const std::string no_cards = directory.Write("asound.conf", "");
  for (const bool asked : {false, true}) {
    VtermClient::Options options;
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "SDL_AUDIODRIVER=alsa",
                           "ALSA_CONFIG_PATH=" + no_cards};
    std::vector<std::string> argv = {ZEM_BINARY, "--frontend=terminal"};
    if (asked) argv.push_back("--sound=on");
    VtermClient client(argv, options);
    client.WaitUntil([] { return false; }, 1500);
    kill(client.Pid(), SIGTERM);
    EXPECT_EQ(client.WaitExit(10'000), 143);
    const std::string& out = client.Output();
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
    EXPECT_EQ(out.find("zem: no audio device (") != std::string::npos, asked) << asked;
    if (!asked) {
      EXPECT_EQ(GivenBackShowing(client.Screen(), {"zem: stopped by SIGTERM"}), "");
    }
  }
}

}  // namespace
