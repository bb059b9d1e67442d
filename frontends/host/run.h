// One run of the program on one machine, as every front end makes it: the machine set up for the
// front end, the program run on it, its end told the front end, the host given back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frontends/host/front_end.h"
#include "pc/machine.h"

namespace host {

// The program a machine runs (shell::RunZem); its exit status. A run cut short throws
// pc::RunEnded out of it.
using ProgramEntry = std::function<int(pc::Machine& machine)>;

struct RunResult {
  int status = 0;
  std::string message;  // why the run ended before the program's own exit, if it did
  // The program's closing lines as plain text, as DOS leaves them on the terminal it was started
  // from, when the front end did not show them itself.
  std::string closing_lines;
  std::string stats;   // what the front end adds to the statistics line
  std::string failed;  // what the front end could not give back whole, if anything
  std::unique_ptr<pc::Machine> machine;  // as the run left it
};

// The front end says where the files go and gives the sound; at the program's own exit it may show
// the closing lines; at any end it is finished, once.
RunResult RunProgram(FrontEnd& front_end, pc::MachineConfig config, const ProgramEntry& program);

}  // namespace host
