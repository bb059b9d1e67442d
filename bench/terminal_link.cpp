// What a terminal program costs its line: runs it on a pty under a libvterm terminal (which
// answers its requests as a real one does), counts the bytes it writes, and shows the lines the
// terminal holds at the end.
//
//   terminal_link [--seconds=S --warmup=W] [--columns=80 --rows=25] -- PROGRAM [ARGS...]
//
// With --seconds, the bytes written between W and W + S seconds after the start are counted and
// the program is sent Esc, and again if it has not ended (then SIGTERM); without, the
// program runs to its end. Prints the bytes, the run's wall time and exit status, and the
// terminal's rows that are not blank.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/vterm_client.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0, warmup = 1;
  test::VtermClient::Options options;
  int first = 1;
  for (; first < argc; ++first) {
    const std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg.rfind("--seconds=", 0) == 0) {
      seconds = std::atof(arg.c_str() + 10);
    } else if (arg.rfind("--warmup=", 0) == 0) {
      warmup = std::atof(arg.c_str() + 9);
    } else if (arg.rfind("--columns=", 0) == 0) {
      options.columns = std::atoi(arg.c_str() + 10);
    } else if (arg.rfind("--rows=", 0) == 0) {
      options.rows = std::atoi(arg.c_str() + 7);
    } else {
      std::fprintf(stderr, "terminal_link: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: terminal_link [--seconds=S --warmup=W] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::vector<std::string> command(argv + first, argv + argc);
  const double start = Now();
  test::VtermClient client(command, options);
  std::optional<int> status;
  if (seconds > 0) {
    while (Now() - start < warmup && client.Pump(10)) {
    }
    const std::size_t at_warmup = client.Output().size();
    const double measure_start = Now();
    while (Now() - start < warmup + seconds && client.Pump(10)) {
    }
    const double measured = Now() - measure_start;
    std::printf("%.0f bytes/s over %.1f s\n",
                static_cast<double>(client.Output().size() - at_warmup) / measured, measured);
    // Esc leaves the menu, or a section first.
    client.Send("\x1B");
    status = client.WaitExit(3000);
    if (!status) client.Send("\x1B");
    if (!status) status = client.WaitExit(10'000);
    if (!status) {
      kill(client.Pid(), SIGTERM);
      status = client.WaitExit(10'000);
    }
  } else {
    status = client.WaitExit(24 * 3600 * 1000);
  }
  std::printf("%zu bytes in all, %.2f s, exit status %d\n", client.Output().size(), Now() - start,
              status ? *status : -1);
  for (int row = 0; row < client.Screen().Rows(); ++row) {
    std::string text = client.Screen().RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) std::printf("  %s\n", text.c_str());
  }
  return 0;
}
