// SIGINT and SIGTERM become a request to end the run, seen by the machine at its next wait.
#pragma once

namespace pc {

void InstallQuitSignals();
// The signal that asked to quit, or 0.
int QuitSignal();

}  // namespace pc
