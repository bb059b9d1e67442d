// A terminal for tests: runs a program on a pty of a given size and keeps what it draws in a
// VtermScreen, so a test can read the screen as a user's terminal shows it, and type at it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/vterm_screen.h"

namespace test {

class VtermClient {
 public:
  struct Options {
    int columns = 80, rows = 25;
    bool cp437 = false;  // the program sends code page 437 (see VtermScreen)
    // Called after every byte is taken in, with the byte, when set: for what holds at one moment
    // only.
    std::function<void(const VtermScreen&, char)> observer;
    // Variables added to the child's environment (NAME=value), and those taken out of it: a test
    // run inside tmux or over ssh must not look remote to the program.
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    std::vector<std::string> unset = {"SSH_CONNECTION", "SSH_TTY", "TMUX",
                                      "COLORTERM",      "LC_ALL",  "LC_CTYPE"};
    std::string cwd = ".";
  };

  VtermClient(const std::vector<std::string>& argv, Options options);
  ~VtermClient();
  VtermClient(const VtermClient&) = delete;
  VtermClient& operator=(const VtermClient&) = delete;

  // Takes in what the program wrote, waiting up to timeout_ms for the first bytes. False once the
  // program's side of the pty is closed.
  bool Pump(int timeout_ms);
  // Pumps until done() holds (true) or timeout_ms passes (false).
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms);
  // Types bytes at the program.
  void Send(std::string_view bytes);
  // Resizes the pty (the program gets SIGWINCH) and the screen.
  void Resize(int columns, int rows);
  // Waits for the program to end: its exit status, or 128 + signal.
  std::optional<int> WaitExit(int timeout_ms);
  pid_t Pid() const { return pid_; }

  const VtermScreen& Screen() const { return screen_; }
  // Every byte the program wrote, as it wrote them.
  const std::string& Output() const { return output_; }

 private:
  void SendAnswers();

  VtermScreen screen_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::string output_;
  std::string answers_;  // from the terminal to the program, not yet written
  std::function<void(const VtermScreen&, char)> observer_;
};

}  // namespace test
