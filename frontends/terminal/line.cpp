#include "frontends/terminal/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
struct termios g_termios;
bool g_have_termios = false;
volatile sig_atomic_t g_line_open = 0;
volatile sig_atomic_t g_resized = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe: the give-back goes out as far as the line takes it within a second, then the
// fd's flags and the terminal's modes are put back.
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
  if (g_in_flags != -1) fcntl(g_in_fd, F_SETFL, g_in_flags);
  if (g_out_flags != -1) fcntl(g_out_fd, F_SETFL, g_out_flags);
  if (g_have_termios) tcsetattr(g_in_fd, TCSANOW, &g_termios);
}

void OnCrash(int signal_number) {
  if (g_line_open) {
    g_line_open = 0;
    RestoreLine();
  }
  // The handler was reset on entry: the signal does what it would have done.
  raise(signal_number);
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
    struct termios raw = g_termios;
    cfmakeraw(&raw);
    // Ctrl+C and Ctrl+\ end the run as signals, as they do any program's. Ctrl+Z does not stop
    // it: a stopped program would leave the terminal in its modes.
    raw.c_lflag |= ISIG;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(in_fd, TCSANOW, &raw);
  }
  // The flags belong to the open file, which the shell or the board shares: they are put back.
  g_in_flags = fcntl(in_fd, F_GETFL);
  g_out_flags = fcntl(out_fd, F_GETFL);
  if (g_out_flags != -1) fcntl(out_fd, F_SETFL, g_out_flags | O_NONBLOCK);
  if (g_in_flags != -1) fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  g_resized = 0;
  g_line_open = 1;
  for (int signal_number : kCrashSignals) Install(signal_number, OnCrash, SA_RESETHAND);
  // No SA_RESTART: the wait on the line wakes for a resize.
  Install(SIGWINCH, OnResize, 0);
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
}

}  // namespace tty
