// The terminal front end where callers have it: inside tmux (driven by send-keys, read back by
// capture-pane), and over OpenSSH on the loopback address (a server with a ForceCommand of the
// program, started by the test, and a client on a terminal of libvterm). A client or a tmux server
// that goes away leaves no program behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/terminal_support.h"
#include "tests/vterm_client.h"

namespace {

namespace fs = std::filesystem;

using host::Charset;
using host::ColourMode;
using test::RecordedFrame;
using test::Slurp;
using test::TestDirectory;
using test::VtermClient;
using test::VtermScreen;

const std::string kClock = std::string("--clock=") + test::kTourClock;
const std::string kLoopback = std::string(ZEM_SOURCE_DIR) + "/tools/ssh_loopback.sh";

// What a shell command prints.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Whether a process of that id is still there (and not a zombie its parent has yet to reap).
bool Running(pid_t pid) {
  if (kill(pid, 0) != 0) return errno != ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  return state != "Z";
}

bool GoneWithin(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (!Running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !Running(pid);
}

// A tmux server of the test's own, with one 80x25 window running a command.
class Tmux {
 public:
  Tmux(const std::string& command)
      : tmux_("tmux -L zem-test-" + std::to_string(getpid()) + "-" + test::TestName() +
              " -f /dev/null ") {
    started_ = std::system((tmux_ + "new-session -d -x 80 -y 25 " + Quoted(command)).c_str()) == 0;
  }
  ~Tmux() { Kill(); }
  bool Started() const { return started_; }
  pid_t PanePid() { return std::atoi(Run("list-panes -F '#{pane_pid}'").c_str()); }
  void Keys(const std::string& keys) { Run("send-keys " + keys); }
  // The pane as tmux holds it, cells and colours, on a terminal of libvterm. -N keeps the blanks
  // at a line's end, which a coloured background makes part of the picture.
  std::unique_ptr<VtermScreen> Capture() {
    std::string lines = Run("capture-pane -p -e -N");
    auto screen = std::make_unique<VtermScreen>(80, 25);
    std::string bytes = "\x1B[?7l";
    for (std::size_t start = 0, row = 0; start < lines.size() && row < 25; ++row) {
      std::size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      bytes += "\x1B[" + std::to_string(row + 1) + "H" + lines.substr(start, end - start);
      start = end + 1;
    }
    screen->Feed(bytes);
    return screen;
  }
  void Kill() { Run("kill-server 2>/dev/null"); }

 private:
  std::string Run(const std::string& what) { return Output(tmux_ + what); }
  std::string tmux_;
  bool started_ = false;
};

// Waits until the pane shows one of the frames (its cells and colours as the mode shows them);
// "" then, else how the pane differed from the last of them.
std::string WaitForPane(Tmux& tmux, const std::vector<RecordedFrame>& frames,
                        const host::EncoderOptions& options) {
  std::string difference = "no frames";
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::unique_ptr<VtermScreen> pane = tmux.Capture();
    for (const RecordedFrame& f : frames) {
      difference = test::CompareScreen(*pane, f.picture.Video(), f.frame, options);
      if (difference.empty()) return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return difference;
}

// Frames first..last of the recording.
std::vector<RecordedFrame> Between(const std::vector<RecordedFrame>& frames, std::int64_t first,
                                   std::int64_t last) {
  std::vector<RecordedFrame> between;
  for (const RecordedFrame& f : frames)
    if (f.frame >= first && f.frame <= last) between.push_back(f);
  return between;
}

// Inside tmux the program takes its keys from send-keys and draws in 24-bit colour, which tmux
// keeps: the pane shows the headless run's frames, cell for cell and colour for colour, on the
// pulsing menu and in a section; Esc ends the run with the closing lines in the pane.
TEST(TerminalInTmux, APaneShowsTheProgramAndTakesItsKeys) {
  if (!test::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  const std::vector<RecordedFrame> frames =
      test::HeadlessFrames("wait 700\nkey enter\nwait 400\nkey esc\nwait 300\nkey esc\nwait 400\n");
  std::vector<std::string> printed;
  const TestDirectory directory;
  test::HeadlessDumps(directory, "wait 300\nkey esc\nwait 400\n", {}, &printed);
  Tmux tmux("env LANG=C.UTF-8 " + std::string(ZEM_BINARY) + " --frontend=terminal --sound=off " +
            kClock + "; echo exit $?; sleep 60");
  ASSERT_TRUE(tmux.Started());
  const host::EncoderOptions truecolor{ColourMode::TrueColour, Charset::Utf8};
  // The menu pulses: the pane shows one of its frames, whichever it is at.
  EXPECT_EQ(WaitForPane(tmux, Between(frames, 300, 700), truecolor), "");
  tmux.Keys("Enter");
  // The group's history, once it stands.
  EXPECT_EQ(WaitForPane(tmux, Between(frames, 1050, 1099), truecolor), "");
  tmux.Keys("Escape");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  tmux.Keys("Escape");
  std::string shown;
  for (int attempt = 0; attempt < 200 && shown.find("exit 0") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::unique_ptr<VtermScreen> pane = tmux.Capture();
    shown = Trimmed(pane->RowText(0)) + "\n" + Trimmed(pane->RowText(1)) + "\n" +
            Trimmed(pane->RowText(2));
  }
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(shown, printed[0] + "\n" + printed[1] + "\nexit 0");
}

// tmux's server killed under the program: the program gets its hangup and is gone.
TEST(TerminalInTmux, AKilledServerLeavesNoProgram) {
  if (!test::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  Tmux tmux("exec " + std::string(ZEM_BINARY) + " --frontend=terminal --sound=off");
  ASSERT_TRUE(tmux.Started());
  const pid_t pid = tmux.PanePid();
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(Running(pid)) << "the program did not start";
  tmux.Kill();
  EXPECT_TRUE(GoneWithin(pid, 5000)) << "pid " << pid;
}

// A script that captures what start prints (port=$(...)) gets the port and goes on: the server
// left running does not hold the capture open.
TEST(SshLoopbackScript, StartReturnsWhenItsOutputIsCaptured) {
  if (access("/usr/sbin/sshd", X_OK) != 0 || !test::OnPath("ssh-keygen"))
    GTEST_SKIP()
        << "sshd or ssh-keygen is missing (Debian packages openssh-server, openssh-client)";
  const TestDirectory directory;
  const std::string server = directory / "server", port = directory / "port.txt";
  const int status =
      std::system(("timeout 30 sh -c " + Quoted("port=$(" + kLoopback + " start " + server +
                                                " -- /bin/true) && echo \"$port\" >" + port))
                      .c_str());
  const int stopped = std::system((kLoopback + " stop " + server).c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0) << "124: start did not return";
  EXPECT_EQ(WEXITSTATUS(stopped), 0) << "stop did not end the server";
  EXPECT_GT(std::atoi(test::Slurp(port).c_str()), 0) << test::Slurp(port);
}

// A throwaway sshd on a free port of 127.0.0.1 whose ForceCommand is the program, started through
// a shell that notes the program's process id first.
class SshLoopback : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/sbin/sshd", X_OK) != 0 || !test::OnPath("ssh"))
      GTEST_SKIP() << "sshd or ssh is missing (Debian packages openssh-server, openssh-client)";
    server_ = directory_ / "server";
    pid_file_ = directory_ / "zem.pid";
    const std::string program =
        "echo $$ >" + pid_file_ + "; exec " + ZEM_BINARY + " --frontend=terminal " + kClock;
    ASSERT_EQ(std::system((kLoopback + " start " + server_ + " -- /bin/sh -c " + Quoted(program) +
                           " >/dev/null")
                              .c_str()),
              0);
    std::ifstream(server_ + "/port") >> port_;
  }
  void TearDown() override {
    if (!server_.empty()) std::system((kLoopback + " stop " + server_).c_str());
  }
  std::unique_ptr<VtermClient> Connect() {
    return std::make_unique<VtermClient>(
        std::vector<std::string>{"ssh", "-tt", "-p", port_, "-i", server_ + "/key", "-o",
                                 "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                 "-o", "LogLevel=ERROR", "-o", "SendEnv=LANG", "127.0.0.1"},
        VtermClient::Options{});
  }
  // The program's process on the server, once it has started.
  pid_t ProgramPid() {
    pid_t pid = 0;
    std::ifstream(pid_file_) >> pid;
    return pid;
  }
  std::string WaitForText(VtermClient& client, const RecordedFrame& want) {
    client.WaitUntil([&] { return test::RowsDiffer(client.Screen(), want, Charset::Utf8).empty(); },
                     20'000);
    return test::RowsDiffer(client.Screen(), want, Charset::Utf8);
  }

  TestDirectory directory_;
  std::string server_, pid_file_, port_;
};

// A caller tours the program over ssh: the screen, in the colours of the terminal's own table, and
// the keys go through sshd; Esc ends the run and the caller's terminal is given back with the
// closing lines on it.
TEST_F(SshLoopback, ACallerToursTheProgram) {
  std::vector<std::string> printed;
  std::map<std::string, RecordedFrame> dumps = test::HeadlessDumps(
      directory_,
      "wait 300\ndump menu.txt\nkey down\nwait 3\nkey enter\nwait 400\ndump members.txt\n"
      "key esc\nwait 300\nkey esc\nwait 400\n",
      {"menu.txt", "members.txt"}, &printed);
  std::unique_ptr<VtermClient> client = Connect();
  ASSERT_EQ(WaitForText(*client, dumps["menu.txt"]), "");
  client->Send("\x1B[B\r");
  ASSERT_EQ(WaitForText(*client, dumps["members.txt"]), "");
  client->WaitUntil([] { return false; }, 1000);
  client->Send("\x1B");
  ASSERT_EQ(WaitForText(*client, dumps["menu.txt"]), "");
  client->WaitUntil([] { return false; }, 1000);
  const pid_t pid = ProgramPid();
  client->Send("\x1B");
  EXPECT_EQ(client->WaitExit(20'000), 0);
  const VtermScreen& screen = client->Screen();
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_GE(screen.PaletteResets(), 1);
  ASSERT_EQ(printed.size(), 2u);
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(Trimmed(screen.RowText(row)), row < 2 ? printed[row] : "") << row;
  EXPECT_TRUE(GoneWithin(pid, 5000));
}

// A client that goes away mid-run, killed politely or not, leaves no program on the server: sshd
// hangs up its terminal and the program ends.
TEST_F(SshLoopback, AKilledClientLeavesNoProgram) {
  std::map<std::string, RecordedFrame> dumps =
      test::HeadlessDumps(directory_, "wait 300\ndump menu.txt\nkey esc\nwait 400\n", {"menu.txt"});
  for (int signal_number : {SIGTERM, SIGKILL}) {
    std::unique_ptr<VtermClient> client = Connect();
    ASSERT_EQ(WaitForText(*client, dumps["menu.txt"]), "") << strsignal(signal_number);
    const pid_t pid = ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Running(pid));
    kill(client->Pid(), signal_number);
    client->WaitExit(5000);
    EXPECT_TRUE(GoneWithin(pid, 10'000)) << strsignal(signal_number) << ": pid " << pid;
  }
}

}  // namespace
