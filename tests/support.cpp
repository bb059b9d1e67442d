#include "tests/support.h"

#include <gtest/gtest.h>

#include "frontends/host/output_files.h"
#include "program/console/this_run.h"
#include "program/main_screen/menu.h"
#include "program/shell/main_program.h"

namespace test {

pc::MachineConfig QuietConfig() {
  pc::MachineConfig config;
  config.dos_prompt = false;
  config.record_speaker = true;
  config.clock = pc::DosDateTime{1997, 7, 5, 9, 5, 7, 0};
  return config;
}

ansi::ConsoleTerminal& RunTerminal() {
  return console::ThisRun<ansi::ConsoleTerminal>::Get();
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

std::uint64_t LittleEndian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

std::string Press(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += "key " + key + "\nwait 1\n";
  return keys;
}

std::string Screen(const pc::Machine& machine) {
  return std::string(reinterpret_cast<const char*>(machine.TextScreen()), pc::kScreenBytes);
}

std::vector<int> PulseLevels(std::size_t count) {
  std::vector<int> levels;
  main_screen::PulseState pulse;
  while (levels.size() < count) {
    levels.push_back(pulse.level);
    main_screen::HighlightPulse(pulse);
  }
  return levels;
}

WavFile ParseWav(const std::string& bytes) {
  WavFile wav;
  if (bytes.size() < 12 || bytes.compare(8, 4, "WAVE") != 0) return wav;
  std::string form = bytes.substr(0, 4);
  if (form != "RIFF" && form != "RF64") return wav;
  wav.riff_size = LittleEndian(bytes, 4, 4);
  std::uint64_t ds64_data = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    std::uint64_t size = LittleEndian(bytes, at + 4, 4);
    if (id == "ds64" && at + 8 + 24 <= bytes.size()) {
      wav.riff_size = LittleEndian(bytes, at + 8, 8);
      ds64_data = LittleEndian(bytes, at + 16, 8);
    } else if (id == "fmt " && at + 8 + 16 <= bytes.size()) {
      wav.channels = static_cast<int>(LittleEndian(bytes, at + 10, 2));
      wav.rate_hz = static_cast<int>(LittleEndian(bytes, at + 12, 4));
      wav.bits = static_cast<int>(LittleEndian(bytes, at + 22, 2));
    } else if (id == "data") {
      wav.data_size = form == "RF64" && size == 0xFFFFFFFF ? ds64_data : size;
      wav.data_at = at + 8;
      if (wav.bits == 16)
        for (std::size_t i = wav.data_at; i + 1 < bytes.size(); i += 2)
          wav.samples.push_back(static_cast<std::int16_t>(LittleEndian(bytes, i, 2)));
      wav.form = form;
      return wav;
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

namespace {
std::vector<host::ScriptLine> Parse(const std::string& script) {
  host::ScriptError error;
  auto lines = host::ParseScript(script, error);
  EXPECT_TRUE(lines.has_value()) << error.line_number << ": " << error.reason;
  return lines.value_or(std::vector<host::ScriptLine>{});
}
}  // namespace

void ProgramRun::ScriptedHost::Start(pc::Machine& machine) {
  run->player.Advance(machine);
}

void ProgramRun::ScriptedHost::Frame(pc::Machine& machine) {
  run->recorder.Frame(machine);
  run->player.Advance(machine);
}

pc::FileSaved ProgramRun::ScriptedHost::SaveFile(const std::string& name, std::string_view bytes) {
  if (run->save_file) return run->save_file(name, bytes);
  return host::FrontEnd::SaveFile(name, bytes);
}

namespace {
host::RunResult Run(ProgramRun& run, const pc::MachineConfig& config) {
  run.host.run = &run;
  return host::RunProgram(run.host, config, [&run](pc::Machine& machine) {
    return run.program.emplace(machine).Run();
  });
}
}  // namespace

ProgramRun::ProgramRun(const std::string& script, pc::MachineConfig config, SaveFile save)
    : lines(Parse(script)),
      player(lines, host::OutputFiles()),
      save_file(std::move(save)),
      result(Run(*this, config)),
      machine(*result.machine),
      status(result.status),
      message(result.message) {}

}  // namespace test
