#include "tests/support.h"

#include <gtest/gtest.h>

#include "shell/console.h"
#include "shell/main_program.h"
#include "terminal/ansi.h"
#include "terminal/video.h"

namespace test {

pc::MachineConfig QuietConfig() {
  pc::MachineConfig config;
  config.dos_prompt = false;
  config.record_speaker = true;
  config.clock = pc::DosDateTime{1997, 7, 5, 9, 5, 7, 0};
  return config;
}

void StartSystem(pc::Machine& machine) {
  shell::ConsoleStart(machine);
  terminal::DetectVideo();
  terminal::AnsiReset();
}

std::string Row(const pc::Machine& machine, int row) {
  std::string text;
  for (int column = 1; column <= pc::kColumns; ++column)
    text += static_cast<char>(CharAt(machine, column, row));
  return text;
}

std::uint8_t CharAt(const pc::Machine& machine, int column, int row) {
  return machine.TextScreen()[2 * ((row - 1) * pc::kColumns + column - 1)];
}

std::uint8_t AttrAt(const pc::Machine& machine, int column, int row) {
  return machine.TextScreen()[2 * ((row - 1) * pc::kColumns + column - 1) + 1];
}

namespace {
std::vector<pc::ScriptLine> Parse(const std::string& script) {
  pc::ScriptError error;
  auto lines = pc::ParseScript(script, error);
  EXPECT_TRUE(lines.has_value()) << error.line_number << ": " << error.reason;
  return lines.value_or(std::vector<pc::ScriptLine>{});
}
}  // namespace

void ProgramRun::ScriptedHost::Frame(pc::Machine& machine) {
  run->recorder.Frame(machine);
  run->player.Advance(machine);
}

ProgramRun::ProgramRun(const std::string& script, pc::MachineConfig config)
    : lines(Parse(script)), player(lines), machine(config) {
  host.run = this;
  machine.SetHost(&host);
  player.Advance(machine);
  try {
    status = shell::RunZem(machine);
  } catch (const pc::RunEnded& ended) {
    status = ended.status;
    message = ended.message;
  }
}

}  // namespace test
