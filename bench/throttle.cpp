// Runs a program on a pty of its own and relays its terminal at a modem's rate: what the program
// writes reaches this program's output no faster than the given bit rate, and keys go the other
// way at the same rate. The program sees a slow line as it would over a board's modem: its writes
// stall once the pty's buffer is full.
//
//   throttle [--bps=56000] [--bits-per-byte=10] -- PROGRAM [ARGS...]
//
// Ten bits a byte, as on an asynchronous serial line (start, eight data, stop). The window size
// is passed on, and again on SIGWINCH. The exit status is the program's.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_signal = 0;

void OnResize(int) {
  g_resized = 1;
}

void OnSignal(int signal_number) {
  g_signal = signal_number;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes allowed by a steady rate, with no more than a few milliseconds' worth saved up.
class Bucket {
 public:
  explicit Bucket(double bytes_per_second)
      : rate_(bytes_per_second), burst_(std::max(1.0, bytes_per_second * 0.005)) {}
  std::size_t Available() {
    const double now = NowSeconds();
    tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
    last_ = now;
    return static_cast<std::size_t>(tokens_);
  }
  void Take(std::size_t bytes) { tokens_ -= static_cast<double>(bytes); }
  // Seconds until one byte may go.
  double WaitForOne() const { return tokens_ >= 1 ? 0 : (1 - tokens_) / rate_; }

 private:
  double rate_, burst_;
  double tokens_ = 0;
  double last_ = NowSeconds();
};

bool WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long bps = 56000, bits_per_byte = 10;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg.rfind("--bps=", 0) == 0) {
      bps = std::atol(arg.c_str() + 6);
    } else if (arg.rfind("--bits-per-byte=", 0) == 0) {
      bits_per_byte = std::atol(arg.c_str() + 16);
    } else {
      std::fprintf(stderr, "throttle: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (first >= argc || bps <= 0 || bits_per_byte <= 0) {
    std::fprintf(stderr,
                 "usage: throttle [--bps=56000] [--bits-per-byte=10] -- PROGRAM [ARGS...]\n");
    return 2;
  }

  struct winsize size = {};
  size.ws_col = 80;
  size.ws_row = 25;
  const bool tty_in = isatty(STDIN_FILENO);
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  struct termios saved;
  if (tty_in && tcgetattr(STDIN_FILENO, &saved) == 0) {
    // Keys pass through as bytes; the program's own pty does the line discipline.
    struct termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("throttle: forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "throttle: cannot run %s: %s\n", argv[first], std::strerror(errno));
    _exit(127);
  }
  signal(SIGWINCH, OnResize);
  signal(SIGPIPE, SIG_IGN);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, OnSignal);  // passed on: the program decides

  const double bytes_per_second = static_cast<double>(bps) / static_cast<double>(bits_per_byte);
  Bucket down(bytes_per_second), up(bytes_per_second);
  std::string keys;  // read from our input, not yet let through
  bool input_open = true;
  for (;;) {
    if (g_signal != 0) {
      kill(child, g_signal);
      g_signal = 0;
    }
    if (g_resized) {
      g_resized = 0;
      if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
    }
    const std::size_t down_room = down.Available();
    const std::size_t up_room = up.Available();
    struct pollfd fds[2] = {
        {master, static_cast<short>(down_room > 0 ? POLLIN : 0), 0},
        {STDIN_FILENO, static_cast<short>(input_open && keys.size() < 4096 ? POLLIN : 0), 0}};
    double wait = 0.05;
    if (down_room == 0) wait = std::min(wait, down.WaitForOne());
    if (!keys.empty() && up_room == 0) wait = std::min(wait, up.WaitForOne());
    const int ready = poll(fds, 2, static_cast<int>(wait * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (down_room > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      std::vector<char> buffer(down_room);
      const ssize_t n = read(master, buffer.data(), buffer.size());
      if (n > 0) {
        down.Take(static_cast<std::size_t>(n));
        if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) break;
      } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        break;  // the program's side is closed
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[512];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0)
        keys.append(buffer, static_cast<std::size_t>(n));
      else if (!(n < 0 && (errno == EINTR || errno == EAGAIN)))
        input_open = false;
    }
    if (!keys.empty()) {
      const std::size_t count = std::min(keys.size(), up.Available());
      if (count > 0 && WriteAll(master, keys.data(), count)) {
        up.Take(count);
        keys.erase(0, count);
      }
    }
  }
  if (tty_in) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
