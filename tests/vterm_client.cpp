#include "tests/vterm_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace test {

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

VtermClient::VtermClient(const std::vector<std::string>& argv, Options options)
    : screen_(options.columns, options.rows, options.cp437), observer_(options.observer) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // The program dies with the test, so that a test ended by its timeout leaves nothing behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent || chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    for (const std::string& variable : options.environment) putenv(strdup(variable.c_str()));
    execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  if (pid_ > 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

VtermClient::~VtermClient() {
  if (pid_ > 0 && !exit_status_) {
    kill(pid_, SIGTERM);
    if (!WaitExit(2000)) {
      kill(pid_, SIGKILL);
      WaitExit(2000);
    }
  }
  if (master_ >= 0) close(master_);
}

bool VtermClient::Pump(int timeout_ms) {
  if (master_ < 0) return false;
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      if (observer_) {
        for (ssize_t i = 0; i < n; ++i) {
          screen_.Feed(std::string_view(buffer + i, 1));
          observer_(screen_, buffer[i]);
        }
      } else {
        screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
      answers_ += screen_.TakeAnswers();
      SendAnswers();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // EIO: the program's side is closed
  }
}

bool VtermClient::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const std::int64_t end = NowMs() + timeout_ms;
  while (!done()) {
    const std::int64_t left = end - NowMs();
    if (left <= 0) return false;
    if (!Pump(static_cast<int>(std::min<std::int64_t>(left, 20)))) return done();
  }
  return true;
}

void VtermClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      Pump(10);
    } else {
      return;
    }
  }
}

void VtermClient::SendAnswers() {
  while (!answers_.empty()) {
    const ssize_t n = write(master_, answers_.data(), answers_.size());
    if (n <= 0) return;
    answers_.erase(0, static_cast<std::size_t>(n));
  }
}

void VtermClient::Resize(int columns, int rows) {
  screen_.Resize(columns, rows);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

std::optional<int> VtermClient::WaitExit(int timeout_ms) {
  if (exit_status_) return exit_status_;
  if (pid_ <= 0) return std::nullopt;
  const std::int64_t end = NowMs() + timeout_ms;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      Pump(0);
      return exit_status_;
    }
    if (NowMs() >= end) return std::nullopt;
    // Keep reading: a program blocked on a full pty would never end.
    if (!Pump(10)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace test
