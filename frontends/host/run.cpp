/*
 * Runs the program between the front end's Start and Finish, gathering status, messages and
 * statistics in one result for both a normal exit and a RunEnded.
 */
#include "frontends/host/run.h"

#include "frontends/host/dump.h"

namespace host {

RunResult RunProgram(FrontEnd& front_end, pc::MachineConfig config, const ProgramEntry& program) {
  front_end.ConfigureMachine(config);
  RunResult result;
  result.machine = std::make_unique<pc::Machine>(config, &front_end);
  pc::Machine& machine = *result.machine;
  machine.AttachSound(front_end.Sound());
  try {
    front_end.Start(machine);
    result.status = program(machine);
    if (!front_end.ShowClosingLines(machine)) result.closing_lines = ScreenAsDosLeftIt(machine);
  } catch (const pc::RunEnded& ended) {
    // Both ends go on to Stats and Finish below, so the host is given back either way.
    result.status = ended.status;
    result.message = ended.message;
  }
  result.stats = front_end.Stats(machine);
  result.failed = front_end.Finish(machine);
  return result;
}

}  // namespace host
