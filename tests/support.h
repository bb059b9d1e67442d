// Shared test machinery: a machine in virtual time with the program's state made for it, a host that
// records every frame, and whole-program runs from a script.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/headless/headless.h"
#include "frontends/host/dump.h"
#include "frontends/host/front_end.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "pc/machine.h"
#include "program/ansi/console_terminal.h"
#include "program/shell/main_program.h"

namespace test {

using Dac = std::array<std::array<std::uint8_t, 3>, 256>;

class FrameRecorder : public pc::Host {
 public:
  void Frame(pc::Machine& machine) override {
    dacs.push_back(machine.Video().dac);
    screens.push_back(ScreenHash(machine));
    if (on_frame) on_frame(machine);
  }
  static std::uint64_t ScreenHash(const pc::Machine& machine) {
    return host::Fnv1a64(
        std::string_view(reinterpret_cast<const char*>(machine.TextScreen()), pc::kScreenBytes));
  }
  std::vector<Dac> dacs;               // dacs[i] is what frame i + 1 showed
  std::vector<std::uint64_t> screens;  // and the screen's cells it showed, hashed
  std::function<void(pc::Machine&)> on_frame;
};

// A blank colour VGA in virtual time; a shell::Program made for it starts the console, the video
// layer and the terminal.
pc::MachineConfig QuietConfig();

// The terminal and the music player of the program running on this thread, for what they keep
// that the screen does not show (the interpreter's state and attribute, the music's settings).
ansi::ConsoleTerminal& RunTerminal();

// A test with the program's state for a blank machine of its own: the procedures work on it as at
// program start, the console, the video layer and the terminal set up.
class ProgramTest : public ::testing::Test {
 protected:
  pc::Machine machine{QuietConfig()};
  shell::Program program{machine};
};

// The two lines the program leaves on the screen at its exit.
inline constexpr std::string_view kClosingLine1 = "Thank you for using the ZEM application.";
inline constexpr std::string_view kClosingLine2 = "Keep the scene alive in 1997";

// The characters of a screen row (1-based), 80 bytes of code page 437.
std::string Row(const pc::Machine& machine, int row);
std::uint8_t CharAt(const pc::Machine& machine, int column, int row);
std::uint8_t AttrAt(const pc::Machine& machine, int column, int row);

// Script lines pressing the key times over, a frame apart.
std::string Press(const std::string& key, int times = 1);
// The whole text screen, 4000 bytes of cells.
std::string Screen(const pc::Machine& machine);
// The levels HighlightPulse shows from 63, falling, one a frame.
std::vector<int> PulseLevels(std::size_t count);

// The whole program, headless, from a script; with save_file, its host saves the program's file
// that way instead of on the disk. The program's state outlives the run with the ProgramRun, and
// the program's procedures work on it until the ProgramRun goes.
struct ProgramRun {
  using SaveFile = std::function<pc::FileSaved(const std::string& name, std::string_view bytes)>;
  explicit ProgramRun(const std::string& script, pc::MachineConfig config = {},
                      SaveFile save_file = {});
  std::vector<host::ScriptLine> lines;
  FrameRecorder recorder;
  host::ScriptPlayer player;
  struct ScriptedHost : host::FrontEnd {
    ProgramRun* run = nullptr;
    void Start(pc::Machine& machine) override;
    void Frame(pc::Machine& machine) override;
    bool InputEnded() const override { return run->player.Ended(); }
    pc::FileSaved SaveFile(const std::string& name, std::string_view bytes) override;
  } host;
  SaveFile save_file;
  std::optional<shell::Program> program;
  host::RunResult result;
  pc::Machine& machine;
  int status = -1;
  std::string message;
};

// A WAV file, its chunks walked as a player walks them: RIFF, or RF64 with its ds64 sizes.
struct WavFile {
  std::string form;             // "RIFF" or "RF64"; empty when the bytes are no WAV file
  std::uint64_t riff_size = 0;  // as the header gives it (from ds64 in an RF64 file)
  int rate_hz = 0, channels = 0, bits = 0;
  std::uint64_t data_size = 0;        // as the header gives it
  std::size_t data_at = 0;            // where the samples begin
  std::vector<std::int16_t> samples;  // of a 16-bit file, as many as the file holds
};
WavFile ParseWav(const std::string& bytes);

}  // namespace test
