// The line to the user: the terminal the program was started from, or a board's connection. While
// the program runs the line is the program's (raw keys, output that never blocks); on every way
// out it is given back as it was, a crash that can be caught included.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>

#include "frontends/terminal/door32.h"
#include "frontends/terminal/output_queue.h"

namespace tty {

// While one lives, threads started (the audio device's) take none of the signals from outside
// that the line handles (a stop, SIGCONT, SIGWINCH, SIGABRT): their handlers give the terminal
// back, and would do it while the program's own thread goes on writing.
class SignalsForThisThreadOnly {
 public:
  SignalsForThisThreadOnly();
  ~SignalsForThisThreadOnly();
  SignalsForThisThreadOnly(const SignalsForThisThreadOnly&) = delete;
  SignalsForThisThreadOnly& operator=(const SignalsForThisThreadOnly&) = delete;

 private:
  sigset_t saved_;
};

struct LineSize {
  int columns = 80, rows = 25;
};

class Line {
 public:
  enum class Read { Some, Nothing, Ended };

  // Takes the line over: a terminal in raw mode (Ctrl+C and Ctrl+\ still signals, Ctrl+Z no
  // longer one), the output fd non-blocking, telnet framing stepped over and escaped if asked.
  // give_back is what the terminal is sent on every way out, a crash included. Only one line is
  // open at a time.
  Line(int in_fd, int out_fd, bool telnet, std::string give_back);
  ~Line();  // gives the line back if that has not been done
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int InFd() const { return in_fd_; }
  int OutFd() const { return out_fd_; }
  // The terminal's size; 80x25 for a line that is no terminal.
  LineSize Size() const;
  // Whether the terminal changed its size (SIGWINCH) since the last call.
  bool Resized();

  // What has arrived, appended to bytes (the user's bytes, telnet framing taken off).
  Read ReadInto(std::string& bytes);
  // Queues bytes for the line.
  void Write(std::string_view bytes);
  // Writes what the line takes now; false once it is gone.
  bool Flush();
  const OutputQueue& Queue() const { return queue_; }
  // The reason the line was found gone (an error's text), once it was.
  const std::string& GoneReason() const { return gone_reason_; }

  // What is queued and not yet begun is dropped, the give-back and then after go out, waiting up
  // to timeout_ms for a slow line, and the terminal's modes and the fd's flags are put back.
  void GiveBack(std::string_view after, int timeout_ms);
  bool GivenBack() const { return given_back_; }

  // After a stop (SIGTSTP, SIGTTIN, SIGTTOU: the line was given back first; SIGSTOP: it was not,
  // and the shell may have set its own modes since) and SIGCONT: the line's modes are taken again
  // and true returned once; the caller sets the terminal up and draws it whole.
  bool TakenAgain();
  // How many requests for an answer the terminal has yet to answer (-1: it answers none). A
  // signal that gives the line back waits for them (a second at most), so that no answer
  // reaches the shell.
  void SetUnanswered(int requests);

 private:
  int in_fd_, out_fd_;
  bool telnet_;
  TelnetFilter telnet_in_;
  OutputQueue queue_;
  bool given_back_ = false;
  std::string gone_reason_;
};

}  // namespace tty
