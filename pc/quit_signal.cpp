/*
 * A handler may do little more than write a volatile sig_atomic_t, so the latest signal's number
 * waits there for polling.
 */
#include "pc/quit_signal.h"

#include <csignal>

namespace pc {

namespace {

volatile std::sig_atomic_t g_quit_signal = 0;

void OnQuitSignal(int signal_number) {
  g_quit_signal = signal_number;
}

}  // namespace

void InstallQuitSignals() {
  std::signal(SIGINT, OnQuitSignal);
  std::signal(SIGTERM, OnQuitSignal);
}

int QuitSignal() {
  return g_quit_signal;
}

}  // namespace pc
