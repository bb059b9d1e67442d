#include "frontends/host/quit_signal.h"

#include <csignal>

namespace host {

namespace {

volatile std::sig_atomic_t g_quit_signal = 0;

void OnQuitSignal(int signal_number) {
  if (g_quit_signal == 0) g_quit_signal = signal_number;
}

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void InstallQuitSignals() {
  struct sigaction quit {};
  quit.sa_handler = OnQuitSignal;
  sigemptyset(&quit.sa_mask);
  // Reads and writes go on after the handler; the request is seen at the next wait.
  quit.sa_flags = SA_RESTART;
  for (int signal_number : kQuitSignals) sigaction(signal_number, &quit, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int QuitSignal() {
  return g_quit_signal;
}

void PassQuitSignalTo(pc::Machine& machine) {
  if (int signal_number = QuitSignal(); signal_number != 0)
    machine.RequestQuit(128 + signal_number,
                        std::string("stopped by ") + QuitSignalName(signal_number));
}

const char* QuitSignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

}  // namespace host
