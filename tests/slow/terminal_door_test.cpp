// The program as a board's door: the board's connection is one end of a socket pair, named in a
// DOOR32.SYS the test writes; the test's end is the caller's terminal (libvterm in code page 437,
// behind the telnet framing). Callers side by side each get an application file of their own, the
// caller's time is honoured, and a dropped connection ends the run cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "frontends/terminal/door32.h"
#include "frontends/terminal/terminal.h"
#include "tests/child_process.h"
#include "tests/terminal_support.h"

namespace {

namespace fs = std::filesystem;

using test::Caller;
using test::RecordedFrame;
using test::Slurp;
using test::TestDirectory;

using Clock = std::chrono::steady_clock;

// A DOOR32.SYS as a board writes it, lines ending in CR LF; minutes of -1 are written as
// 4294967295, as boards write no limit.
std::string DropFile(int comm_type, int handle, const std::string& handle_name, int minutes,
                     int emulation, int node) {
  return std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nNightjar Board 0.9\r\n17\r\nIvo Brandt\r\n" + handle_name + "\r\n50\r\n" +
         (minutes < 0 ? std::string("4294967295") : std::to_string(minutes)) + "\r\n" +
         std::to_string(emulation) + "\r\n" + std::to_string(node) + "\r\n";
}

// A door started on one end of a socket pair; the caller holds the other.
struct Door {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;
  std::string err_path;
};

// The door runs in DIRECTORY/NAME.
Door StartDoor(const TestDirectory& directory, const std::string& name,
               const std::string& handle_name, int minutes, int node,
               const std::vector<std::string>& extra) {
  // The caller's end is not for the door (nor for any other door the test starts), which would
  // keep the connection open.
  int pair[2];
  Door door;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return door;
  fcntl(pair[1], F_SETFD, 0);
  const std::string drop =
      directory.Write(name + ".sys", DropFile(2, pair[1], handle_name, minutes, 1, node));
  std::vector<std::string> argv = {ZEM_BINARY, "--door=" + drop,
                                   std::string("--clock=") + test::kTourClock};
  argv.insert(argv.end(), extra.begin(), extra.end());
  test::SpawnOptions options;
  options.cwd = directory.Path() / name;
  fs::create_directories(options.cwd);
  options.out_path = directory / (name + "_out.txt");
  options.err_path = door.err_path = directory / (name + "_err.txt");
  door.pid = test::Spawn(argv, options);
  close(pair[1]);  // the board's end is the door's alone now
  door.caller = std::make_unique<Caller>(pair[0], true);
  return door;
}

// Waits for the door's run to end while its caller keeps reading.
std::optional<int> WaitForDoor(Door& door, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (std::optional<int> status = test::WaitExit(door.pid, 0)) {
      door.caller->Pump(100);
      return status;
    }
    if (Clock::now() >= end) return std::nullopt;
    door.caller->Pump(20);
  }
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// An application file with its "Time: h:m:s" left out.
std::string WithoutTheTime(const std::string& text) {
  return std::regex_replace(text, std::regex("Time: [0-9]+:[0-9]+:[0-9]+"), "Time:");
}

std::string Headless(const std::string& keys) {
  return "wait 300\ndump menu.txt\n" + keys;
}

// To the application form, role 1.
const std::string kToForm =
    "key down\nwait 3\nkey down\nwait 3\nkey down\nwait 3\nkey enter\nwait 200\ndump roles.txt\n"
    "key enter\nwait 200\ndump form.txt\n";

// Two callers with the same handle on two nodes at once, each touring to the application form
// and saving: each application lands in the directory under a name of the caller's own, whole,
// and nothing in the door's current directory. Each caller sees the program in code page 437
// through the telnet framing (keys come with telnet commands among them), and at the end the
// program's closing lines.
TEST(TerminalDoor, CallersSideBySideEachSaveAnApplicationOfTheirOwn) {
  const TestDirectory directory;
  const fs::path applications = directory.Path() / "applications";
  fs::create_directories(applications);
  std::vector<std::string> closing_lines;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory,
      Headless(kToForm + "type Vortex\nwait 2\nkey f10\nwait 400\ndump saved.txt\nkey esc\n"
                         "wait 300\nkey esc\nwait 300\nkey esc\nwait 400\n"),
      {"menu.txt", "roles.txt", "form.txt", "saved.txt"}, &closing_lines);
  ASSERT_EQ(closing_lines.size(), 2u);
  const std::vector<std::string> apl = {"--apl-dir=" + applications.string()};
  Door doors[2] = {StartDoor(directory, "node1", "Ivo Brandt", 30, 1, apl),
                   StartDoor(directory, "node2", "Ivo Brandt", 30, 2, apl)};
  for (Door& door : doors) {
    ASSERT_GT(door.pid, 0);
    ASSERT_EQ(door.caller->WaitForText(dumps["menu.txt"]), "");
  }
  // IAC WILL ECHO, Down, Down, IAC NOP, Down, Enter as CR NUL.
  static constexpr char kToRoles[] = "\xFF\xFB\x01\x1B[B\x1B[B\xFF\xF1\x1B[B\r";
  for (Door& door : doors) door.caller->Send(std::string_view(kToRoles, sizeof kToRoles));
  for (Door& door : doors) ASSERT_EQ(door.caller->WaitForText(dumps["roles.txt"]), "");
  for (Door& door : doors) door.caller->Send(std::string("\r\0", 2));
  for (Door& door : doors) ASSERT_EQ(door.caller->WaitForText(dumps["form.txt"]), "");
  for (Door& door : doors) door.caller->Send("Vortex\x1B[21~");
  for (Door& door : doors) ASSERT_EQ(door.caller->WaitForText(dumps["saved.txt"]), "");
  for (Door& door : doors) door.caller->Settle(1000);
  for (Door& door : doors) door.caller->Send("\x1B");
  for (Door& door : doors) ASSERT_EQ(door.caller->WaitForText(dumps["roles.txt"]), "");
  for (Door& door : doors) door.caller->Settle(1000);
  for (Door& door : doors) door.caller->Send("\x1B");
  for (Door& door : doors) ASSERT_EQ(door.caller->WaitForText(dumps["menu.txt"]), "");
  for (Door& door : doors) door.caller->Settle(1000);
  for (Door& door : doors) door.caller->Send("\x1B");
  for (Door& door : doors) EXPECT_EQ(WaitForDoor(door, 20'000), 0) << Slurp(door.err_path);

  // zem-Ivo_Brandt-YYYYMMDD-HHMMSS-nNODE-pPID.apl, one for each node.
  std::set<int> nodes;
  for (const auto& entry : fs::directory_iterator(applications)) {
    const std::string name = entry.path().filename().string();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        name, match, std::regex(R"(zem-Ivo_Brandt-[0-9]{8}-[0-9]{6}-n([12])-p([0-9]+)\.apl)")))
        << name;
    nodes.insert(std::stoi(match[1]));
    const int node = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), doors[node - 1].pid) << name;
    // The headless run's zem.apl, but for the time of the save.
    EXPECT_EQ(WithoutTheTime(Slurp(entry.path())), WithoutTheTime(Slurp(directory / "zem.apl")))
        << name;
  }
  EXPECT_EQ(nodes, (std::set<int>{1, 2}));
  for (const char* node : {"node1", "node2"})
    EXPECT_TRUE(fs::is_empty(directory.Path() / node)) << "the door's current directory";
  for (Door& door : doors) {
    for (int row = 0; row < 25; ++row)
      EXPECT_EQ(Trimmed(door.caller->Screen().RowText(row)), row < 2 ? closing_lines[row] : "")
          << row;
    EXPECT_EQ(Slurp(door.err_path), "");
  }
}

// The caller's time is the board's to give: a caller with none left is told so at once and the
// board has its line back; one with the number a board writes for no limit (which once ended the
// door at once) has the program until leaving it. (That a minute is up after 60 s is counted on a
// clock of the test's own in terminal_door32_test.cpp.)
TEST(TerminalDoor, TheCallersTimeIsHonoured) {
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory, Headless("key esc\nwait 400\n"), {"menu.txt"});
  Door none = StartDoor(directory, "timed", "kestrel", 0, 4, {});
  Door endless = StartDoor(directory, "endless", "kestrel", -1, 5, {});
  EXPECT_EQ(WaitForDoor(none, 20'000), 0);
  EXPECT_EQ(Slurp(none.err_path), "zem: the caller's time is up (0 minutes)\n");
  EXPECT_EQ(Trimmed(none.caller->Screen().RowText(0)), "Your time is up.");
  EXPECT_TRUE(none.caller->Screen().CursorVisible());
  ASSERT_EQ(endless.caller->WaitForText(dumps["menu.txt"]), "");
  endless.caller->Settle(500);
  endless.caller->Send("\x1B");
  EXPECT_EQ(WaitForDoor(endless, 20'000), 0);
  EXPECT_EQ(Slurp(endless.err_path), "");
}

// A caller who drops the line ends the run at once, cleanly, with nothing left half-written.
TEST(TerminalDoor, ADroppedConnectionEndsTheRun) {
  const TestDirectory directory;
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory, Headless(kToForm), {"menu.txt", "roles.txt", "form.txt"});
  Door door =
      StartDoor(directory, "dropped", "kestrel", 30, 5, {"--apl-dir=" + directory.Path().string()});
  ASSERT_EQ(door.caller->WaitForText(dumps["menu.txt"]), "");
  door.caller->Send("\x1B[B\x1B[B\x1B[B\r");
  ASSERT_EQ(door.caller->WaitForText(dumps["roles.txt"]), "");
  door.caller->Hang();
  EXPECT_EQ(test::WaitExit(door.pid, 5000), 129);
  EXPECT_NE(Slurp(door.err_path).find("zem: the line was dropped"), std::string::npos)
      << Slurp(door.err_path);
  for (const auto& entry : fs::directory_iterator(directory.Path()))
    EXPECT_NE(entry.path().filename().string().rfind("zem", 0), 0u) << entry.path();
}

// A board that connects its doors through standard input and output: the same program on them,
// no drop file needed, no telnet framing.
TEST(TerminalDoor, OnStandardInputAndOutput) {
  const TestDirectory directory;
  std::vector<std::string> closing_lines;
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory, Headless("key esc\nwait 400\n"), {"menu.txt"}, &closing_lines);
  ASSERT_EQ(closing_lines.size(), 2u);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  fcntl(pair[1], F_SETFD, 0);
  const std::string err_path = directory / "stdio_err.txt";
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (getppid() != parent || err < 0) _exit(127);
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    dup2(err, 2);
    execl(ZEM_BINARY, ZEM_BINARY, "--door-stdio",
          (std::string("--clock=") + test::kTourClock).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[1]);
  Door door{pid, std::make_unique<Caller>(pair[0], false), err_path};
  ASSERT_EQ(door.caller->WaitForText(dumps["menu.txt"]), "");
  door.caller->Settle(500);
  door.caller->Send("\x1B");
  EXPECT_EQ(WaitForDoor(door, 20'000), 0) << Slurp(err_path);
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(Trimmed(door.caller->Screen().RowText(row)), row < 2 ? closing_lines[row] : "")
        << row;
}

// A caller's name as the boards write it (code page 437, anything a caller may choose) makes a
// file name of its own and nothing else: no way out of the directory, no name that only looks
// different.
TEST(TerminalDoor, ACallersNameMakesAPlainFileName) {
  const pc::DosDateTime start{1997, 7, 15, 21, 0, 5, 0};
  struct Case {
    const char* caller;
    int node;
    const char* tag;
  };
  const Case cases[] = {
      {"Ivo Brandt", 3, "Ivo_Brandt-19970715-210005-n3-p4242"},
      {"../../etc/passwd", 1, "______etc_passwd-19970715-210005-n1-p4242"},
      {"\x8E\x99lund", 2, "__lund-19970715-210005-n2-p4242"},
      {"", -1, "caller-19970715-210005-p4242"},
      {"...", -1, "caller-19970715-210005-p4242"},
      {"averyveryveryverylonghandleofmorethan32", 1,
       "averyveryveryverylonghandleofmor-19970715-210005-n1-p4242"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tty::CallerFileTag(c.caller, start, c.node, 4242), c.tag) << c.caller;
}

struct Refusal {
  const char* name;
  int comm_type;
  int emulation;
  const char* says;
};

// A drop file the program cannot serve is refused in one line, before anything is sent.
TEST(TerminalDoor, DropFilesItCannotServeAreRefusedInOneLine) {
  const Refusal refusals[] = {
      {"an ASCII caller", 2, 0,
       "line 10 (emulation): 0 is ASCII, and the program needs a terminal "
       "that speaks ANSI"},
      {"a handle that is no socket", 2, 1, "is not a socket, and comm type 2 (telnet) needs one"},
      {"a handle not open", 1, 1, "is not open in this process"},
  };
  for (const Refusal& r : refusals) {
    const TestDirectory directory;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int handle = r.comm_type == 1 ? 999 : pipe_ends[0];
    const std::string drop =
        directory.Write("door32.sys", DropFile(r.comm_type, handle, "kestrel", 30, r.emulation, 1));
    test::SpawnOptions options;
    options.err_path = directory / "err.txt";
    const pid_t pid = test::Spawn({ZEM_BINARY, "--door=" + drop}, options);
    EXPECT_EQ(test::WaitExit(pid, 10'000), 1) << r.name;
    const std::string err = Slurp(directory / "err.txt");
    EXPECT_NE(err.find(r.says), std::string::npos) << r.name << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << r.name << ": " << err;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
}

}  // namespace
