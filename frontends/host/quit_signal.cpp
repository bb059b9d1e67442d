#include "frontends/host/quit_signal.h"

#include <csignal>
#include <cstdio>

namespace host {

namespace {

volatile std::sig_atomic_t g_quit_signal = 0;

void OnQuitSignal(int signal_number) {
  if (g_quit_signal == 0) g_quit_signal = signal_number;
}

// Every signal whose default would end the program where it stands and that does not stand for a
// fault of its own: from a user (Ctrl+C, kill), the terminal going (SIGHUP), a limit (SIGXCPU from
// ulimit -t, SIGXFSZ), a timer or another program (SIGALRM, SIGUSR1, the real-time signals).
constexpr int kQuitSignals[] = {SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGXFSZ, SIGSTKFLT};

constexpr struct {
  int number;
  const char* name;
} kNames[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},   {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGSTKFLT, "SIGSTKFLT"},
};

}  // namespace

void InstallQuitSignals() {
  struct sigaction quit {};
  quit.sa_handler = OnQuitSignal;
  sigemptyset(&quit.sa_mask);
  // Reads and writes go on after the handler; the request is seen at the next wait.
  quit.sa_flags = SA_RESTART;
  for (int signal_number : kQuitSignals) sigaction(signal_number, &quit, nullptr);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaction(signal_number, &quit, nullptr);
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
    machine.RequestQuit(128 + signal_number, "stopped by " + QuitSignalName(signal_number));
}

std::string QuitSignalName(int signal_number) {
  for (const auto& signal : kNames)
    if (signal.number == signal_number) return signal.name;
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX)
    return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  return "signal " + std::to_string(signal_number);
}

}  // namespace host
