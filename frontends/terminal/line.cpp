#include "frontends/terminal/line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tty {

namespace {

// What the signal handlers need, set before they are installed. A handler may neither allocate nor
// lock, so the give-back waits in a buffer of its own.
constexpr std::size_t kGiveBackBytes = 256;
char g_give_back[kGiveBackBytes];
std::size_t g_give_back_length = 0;
int g_in_fd = -1, g_out_fd = -1;
int g_in_flags = -1, g_out_flags = -1;
struct termios g_termios, g_raw;
bool g_have_termios = false;
volatile sig_atomic_t g_line_open = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_given_back_for_stop = 0;
// The requests for an answer the terminal has yet to answer; -1 for a terminal that answers none.
volatile sig_atomic_t g_unanswered = -1;

// Signals that end the program where it stands, from a fault or from outside (kill -ABRT, -TRAP,
// -SYS): the line is given back in the handler, then the signal does what it would have done.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals that stop it: the line is given back before it stops, and taken again when it goes on.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// How long a handler waits for the terminal's answers to come in, so that none reaches the shell.
constexpr int kAnswersTimeoutMs = 1000;

std::int64_t MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Async-signal-safe: reads and drops what comes in until the answers to the requests still
// unanswered have come (CSI ? ... c or CSI = ... c, one each), or kAnswersTimeoutMs passes.
void DrainAnswers() {
  int waiting = g_unanswered;
  if (waiting <= 0) return;
  enum { kPlain, kEscape, kCsi, kParameters } state = kPlain;
  const std::int64_t end_ms = MonotonicMs() + kAnswersTimeoutMs;
  while (waiting > 0) {
    const std::int64_t left_ms = end_ms - MonotonicMs();
    if (left_ms <= 0) return;
    struct pollfd in = {g_in_fd, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left_ms)) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(g_in_fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    for (ssize_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(buffer[i]);
      if (b == 0x1B) {
        state = kEscape;
      } else if (state == kEscape) {
        state = b == '[' ? kCsi : kPlain;
      } else if (state == kCsi) {
        state = b == '?' || b == '=' ? kParameters : kPlain;
      } else if (state == kParameters) {
        if (b == 'c') --waiting;
        if ((b < '0' || b > '9') && b != ';') state = kPlain;
      }
    }
  }
}

// Async-signal-safe: the give-back goes out as far as the line takes it within a second, the
// terminal's answers still to come are waited for and dropped, then the fd's flags and the
// terminal's modes are put back.
void RestoreLine() {
  std::size_t done = 0;
  for (int tries = 0; done < g_give_back_length && tries < 10; ++tries) {
    const ssize_t n = write(g_out_fd, g_give_back + done, g_give_back_length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    struct pollfd out = {g_out_fd, POLLOUT, 0};
    poll(&out, 1, 100);
  }
  DrainAnswers();
  if (g_in_flags != -1) fcntl(g_in_fd, F_SETFL, g_in_flags);
  if (g_out_flags != -1) fcntl(g_out_fd, F_SETFL, g_out_flags);
  if (g_have_termios) {
    tcflush(g_in_fd, TCIFLUSH);
    tcsetattr(g_in_fd, TCSANOW, &g_termios);
  }
}

void OnCrash(int signal_number) {
  if (g_line_open) {
    g_line_open = 0;
    RestoreLine();
  }
  // The handler was reset on entry: the signal does what it would have done.
  raise(signal_number);
}

void InstallStop(int signal_number, void (*handler)(int));

// Whether a stop signal would stop the program: not in a process group the kernel calls orphaned,
// with no job-control shell of its session to bring it back (a ForceCommand under sshd, a door),
// where it drops the signal.
bool StopsHere() {
  const pid_t parent = getppid();
  return getsid(parent) == getsid(0) && getpgid(parent) != getpgrp();
}

void OnStop(int signal_number) {
  if (!StopsHere()) return;
  const int saved_errno = errno;
  if (g_line_open) {
    g_line_open = 0;
    RestoreLine();
    g_given_back_for_stop = 1;
  }
  // Stopped for real, here, until SIGCONT; the front end then takes the line again.
  InstallStop(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  InstallStop(signal_number, OnStop);
  errno = saved_errno;
}

// Async-signal-safe: the line's modes as the program runs: raw keys, output that never blocks.
void TakeModes() {
  if (g_have_termios) tcsetattr(g_in_fd, TCSANOW, &g_raw);
  if (g_out_flags != -1) fcntl(g_out_fd, F_SETFL, g_out_flags | O_NONBLOCK);
  if (g_in_flags != -1) fcntl(g_in_fd, F_SETFL, fcntl(g_in_fd, F_GETFL) | O_NONBLOCK);
  g_line_open = 1;
}

// The modes are taken again here, before the program's own code goes on: a read of the line in
// the shell's blocking mode would wait for ever. After SIGSTOP, which no handler sees, the shell
// may have set its own modes meanwhile too.
void OnContinue(int /*signal_number*/) {
  if (g_line_open == 0 && g_given_back_for_stop == 0) return;
  g_given_back_for_stop = 0;
  TakeModes();
  g_continued = 1;
}

// While a stop signal's handler gives the line back, or SIGCONT's takes it again, the stop
// signals wait: a write or a change of modes from the background would raise SIGTTOU.
void InstallStop(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  sigaction(signal_number, &action, nullptr);
}

void OnResize(int /*signal_number*/) {
  g_resized = 1;
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

Line::Line(int in_fd, int out_fd, bool telnet, std::string give_back)
    : in_fd_(in_fd), out_fd_(out_fd), telnet_(telnet), queue_(out_fd) {
  if (telnet_) give_back = TelnetEscape(give_back);
  g_give_back_length = std::min(give_back.size(), kGiveBackBytes);
  std::memcpy(g_give_back, give_back.data(), g_give_back_length);
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_have_termios = isatty(in_fd) && tcgetattr(in_fd, &g_termios) == 0;
  if (g_have_termios) {
    g_raw = g_termios;
    cfmakeraw(&g_raw);
    // Ctrl+C and Ctrl+\ end the run as signals, as they do any program's. Ctrl+Z does not stop
    // it: over SSH or in a door there is no shell to bring a stopped program back.
    g_raw.c_lflag |= ISIG;
    g_raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  // The flags belong to the open file, which the shell or the board shares: they are put back.
  g_in_flags = fcntl(in_fd, F_GETFL);
  g_out_flags = fcntl(out_fd, F_GETFL);
  g_unanswered = -1;
  g_resized = 0;
  g_continued = 0;
  g_given_back_for_stop = 0;
  TakeModes();
  for (int signal_number : kCrashSignals) Install(signal_number, OnCrash, SA_RESETHAND);
  for (int signal_number : kStopSignals) InstallStop(signal_number, OnStop);
  // No SA_RESTART: the wait on the line wakes for a resize, and for going on after a stop.
  Install(SIGWINCH, OnResize, 0);
  InstallStop(SIGCONT, OnContinue);
}

bool Line::TakenAgain() {
  if (g_continued == 0 || given_back_) return false;
  g_continued = 0;
  // What was queued was meant for a screen the shell has had since: it goes, and the caller
  // draws anew.
  queue_.Discard();
  return true;
}

void Line::SetUnanswered(int requests) {
  g_unanswered = requests;
}

Line::~Line() {
  if (!given_back_) GiveBack({}, 500);
}

LineSize Line::Size() const {
  struct winsize size {};
  if ((ioctl(out_fd_, TIOCGWINSZ, &size) == 0 || ioctl(in_fd_, TIOCGWINSZ, &size) == 0) &&
      size.ws_col > 0 && size.ws_row > 0)
    return {size.ws_col, size.ws_row};
  return {};
}

bool Line::Resized() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

Line::Read Line::ReadInto(std::string& bytes) {
  char buffer[4096];
  const ssize_t n = read(in_fd_, buffer, sizeof buffer);
  if (n > 0) {
    const std::string_view got(buffer, static_cast<std::size_t>(n));
    bytes += telnet_ ? telnet_in_.Input(got) : std::string(got);
    return Read::Some;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Read::Nothing;
  gone_reason_ = n == 0 ? "the line was closed" : std::strerror(errno);
  return Read::Ended;
}

void Line::Write(std::string_view bytes) {
  queue_.Append(telnet_ ? TelnetEscape(bytes) : std::string(bytes));
}

bool Line::Flush() {
  if (queue_.Flush()) return true;
  gone_reason_ = std::strerror(errno);
  return false;
}

void Line::GiveBack(std::string_view after, int timeout_ms) {
  if (given_back_) return;
  given_back_ = true;
  g_line_open = 0;
  g_given_back_for_stop = 0;
  g_unanswered = -1;
  queue_.Discard();
  queue_.Append(std::string_view(g_give_back, g_give_back_length));
  Write(after);
  queue_.Drain(timeout_ms);
  if (g_in_flags != -1) fcntl(in_fd_, F_SETFL, g_in_flags);
  if (g_out_flags != -1) fcntl(out_fd_, F_SETFL, g_out_flags);
  if (g_have_termios) {
    // What the terminal still had to say to the program (a late answer) is not the shell's.
    tcflush(in_fd_, TCIFLUSH);
    tcsetattr(in_fd_, TCSANOW, &g_termios);
  }
  Install(SIGWINCH, SIG_DFL, 0);
  Install(SIGCONT, SIG_DFL, 0);
  for (int signal_number : kStopSignals) Install(signal_number, SIG_DFL, 0);
}

SignalsForThisThreadOnly::SignalsForThisThreadOnly() {
  sigset_t set;
  sigemptyset(&set);
  // A fault is the faulting thread's own and is left to it; what comes from outside is not.
  sigaddset(&set, SIGABRT);
  for (int signal_number : kStopSignals) sigaddset(&set, signal_number);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalsForThisThreadOnly::~SignalsForThisThreadOnly() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace tty
