// SIGINT, SIGTERM, SIGHUP (a terminal or SSH session closed), SIGQUIT and every other signal that
// would end the program and is not a fault of its own (SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals...) become a request to end the run, seen by the machine at its next wait: the host is
// given back, the music stopped, the files left whole. SIGPIPE is ignored: a closed standard
// output is a failed write, not the end of the run.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// First thing in main, so that no signal finds the program without them.
void InstallQuitSignals();
// The signal that asked to quit, or 0.
int QuitSignal();
// At a frame boundary: a signal that asked to quit becomes the machine's request to end the run.
void PassQuitSignalTo(pc::Machine& machine);
std::string QuitSignalName(int signal_number);

}  // namespace host
