// SIGINT, SIGTERM, SIGHUP (a terminal or SSH session closed) and SIGQUIT become a request to end
// the run, seen by the machine at its next wait. SIGPIPE is ignored: a closed standard output is a
// failed write, not the end of the run.
#pragma once

#include "pc/machine.h"

namespace host {

// First thing in main, so that no signal finds the program without them.
void InstallQuitSignals();
// The signal that asked to quit, or 0.
int QuitSignal();
// At a frame boundary: a signal that asked to quit becomes the machine's request to end the run.
void PassQuitSignalTo(pc::Machine& machine);
const char* QuitSignalName(int signal_number);

}  // namespace host
