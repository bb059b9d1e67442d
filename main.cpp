// zem: the group's presentation and application program on an emulated VGA PC.
//
//   zem [--frontend=window|headless] [--script=FILE] [--clock=YYYY-MM-DDTHH:MM:SS]
//       [--scale=N] [--aspect] [--fullscreen] [--adapter=NAME]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "pc/headless.h"
#include "pc/machine.h"
#include "pc/quit_signal.h"
#include "pc/script.h"
#include "pc/wav.h"
#include "pc/window.h"
#include "pc/window_audio.h"
#include "shell/main_program.h"
#include "shell/music.h"
#include "shell/song.h"

namespace {

// How far behind the program the speaker is heard in the window: room for two device buffers.
constexpr int kSpeakerLatencyMs = 60;

constexpr const char* kUsage =
    "valid options: --frontend=window|headless, --script=FILE, --clock=YYYY-MM-DDTHH:MM:SS, "
    "--scale=1..8, --aspect, --fullscreen, --wav=FILE (headless), "
    "--song-wav=FILE --seconds=1..3600 (headless), --stats, "
    "--adapter=vga|vga-mono|mcga|ega|ega-mono|cga|mda, --help";

struct Options {
  bool headless = false;
  std::optional<std::string> script_path;
  std::optional<std::string> wav_path;
  std::optional<std::string> song_wav_path;
  int seconds = 60;
  bool stats = false;
  pc::MachineConfig machine;
  pc::WindowOptions window;
};

int BadOption(const std::string& what) {
  std::fprintf(stderr, "zem: %s; %s\n", what.c_str(), kUsage);
  return 2;
}

std::optional<pc::DosDateTime> ParseClock(const std::string& text) {
  pc::DosDateTime t;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6)
    return std::nullopt;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > kDays[t.month - 1] || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

// Returns an exit status when the command line ends the run before it starts.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  static const std::map<std::string, pc::Adapter> kAdapters = {
      {"vga", pc::Adapter::VgaColor},     {"vga-mono", pc::Adapter::VgaMono},
      {"mcga", pc::Adapter::McgaColor},   {"ega", pc::Adapter::EgaColor},
      {"ega-mono", pc::Adapter::EgaMono}, {"cga", pc::Adapter::Cga},
      {"mda", pc::Adapter::Mda}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
    bool has_value = equals != std::string::npos;
    auto malformed = [&] { return BadOption("malformed value in '" + arg + "'"); };
    if (name == "--help" && !has_value) {
      std::printf("usage: zem [options]\n%s\n", kUsage);
      return 0;
    } else if (name == "--frontend" && has_value) {
      if (value != "window" && value != "headless") return malformed();
      options.headless = value == "headless";
    } else if (name == "--script" && has_value && !value.empty()) {
      options.script_path = value;
    } else if (name == "--wav" && has_value && !value.empty()) {
      options.wav_path = value;
    } else if (name == "--song-wav" && has_value && !value.empty()) {
      options.song_wav_path = value;
    } else if (name == "--seconds" && has_value) {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != 0 || n < 1 || n > 3600) return malformed();
      options.seconds = static_cast<int>(n);
    } else if (name == "--clock" && has_value) {
      options.machine.clock = ParseClock(value);
      if (!options.machine.clock) return malformed();
    } else if (name == "--scale" && has_value) {
      if (value.size() != 1 || value[0] < '1' || value[0] > '8') return malformed();
      options.window.scale = value[0] - '0';
    } else if (name == "--stats" && !has_value) {
      options.stats = true;
    } else if (name == "--aspect" && !has_value) {
      options.window.aspect_4_3 = true;
    } else if (name == "--fullscreen" && !has_value) {
      options.window.fullscreen = true;
    } else if (name == "--adapter" && has_value) {
      auto found = kAdapters.find(value);
      if (found == kAdapters.end()) return malformed();
      options.machine.adapter = found->second;
    } else if (name == "--frontend" || name == "--script" || name == "--clock" ||
               name == "--scale" || name == "--adapter" || name == "--aspect" ||
               name == "--fullscreen" || name == "--help" || name == "--wav" || name == "--stats" ||
               name == "--song-wav" || name == "--seconds") {
      return malformed();
    } else {
      return BadOption("unknown option '" + arg + "'");
    }
  }
  return std::nullopt;
}

std::optional<std::vector<pc::ScriptLine>> LoadScript(const std::string& path, int& status) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zem: cannot read the script %s: %s\n", path.c_str(),
                 std::strerror(errno));
    status = 2;
    return std::nullopt;
  }
  std::stringstream source;
  source << in.rdbuf();
  pc::ScriptError error;
  auto lines = pc::ParseScript(source.str(), error);
  if (!lines) {
    std::fprintf(stderr, "zem: %s:%d: %s: %s\n", path.c_str(), error.line_number,
                 error.text.c_str(), error.reason.c_str());
    status = 2;
  }
  return lines;
}

// What DOS leaves on the screen when the program has ended: the rows above the cursor.
void PrintScreenAsDosLeftIt(const pc::Machine& machine) {
  const pc::VideoState& video = machine.Video();
  for (int row = 0; row < video.cursor_row; ++row) {
    std::string line;
    for (int column = 0; column < pc::kColumns; ++column)
      line += pc::Cp437ToUtf8(video.text[2 * (row * pc::kColumns + column)]);
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

// The song alone, as the player makes it, for as long as asked.
int RenderSong(const std::string& path, int seconds) {
  pc::WavWriter wav;
  std::string error;
  if (!wav.Open(path, pc::kOplRateHz, error)) {
    std::fprintf(stderr, "zem: cannot write %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  pc::Sound sound;
  if (!sound.SetSong(shell::SongData)) {
    std::fprintf(stderr, "zem: the player does not take the song\n");
    return 1;
  }
  sound.StartSong();
  pc::RenderInto(sound, wav, static_cast<std::int64_t>(seconds) * pc::kOplRateHz);
  if (!wav.Close(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (auto status = ParseOptions(argc, argv, options)) return *status;

  std::optional<std::vector<pc::ScriptLine>> script;
  if (options.script_path) {
    int status = 0;
    script = LoadScript(*options.script_path, status);
    if (!script) return status;
  }

  if ((options.wav_path || options.song_wav_path) && !options.headless)
    return BadOption("--wav and --song-wav go with --frontend=headless");
  if (options.song_wav_path) return RenderSong(*options.song_wav_path, options.seconds);

  std::unique_ptr<pc::Host> host;
  std::unique_ptr<pc::Sound> sound;
  std::unique_ptr<pc::AudioDevice> audio;
  pc::WavWriter wav;
  if (options.headless) {
    auto headless =
        std::make_unique<pc::HeadlessHost>(script.value_or(std::vector<pc::ScriptLine>{}));
    if (options.wav_path) {
      std::string error;
      if (!wav.Open(*options.wav_path, pc::kOplRateHz, error)) {
        std::fprintf(stderr, "zem: cannot write %s: %s\n", options.wav_path->c_str(),
                     error.c_str());
        return 1;
      }
      sound = std::make_unique<pc::Sound>();
      headless->RecordSound(sound.get(), &wav);
    }
    host = std::move(headless);
  } else {
    std::string error;
    host = pc::WindowHost::Open(options.window, script, error);
    if (!host) {
      std::fprintf(stderr, "zem: %s\n", error.c_str());
      return 1;
    }
    options.machine.real_time = true;
    sound = std::make_unique<pc::Sound>(kSpeakerLatencyMs);
    audio = pc::AudioDevice::Open(*sound, error);
    if (!audio) {
      std::fprintf(stderr, "zem: no audio device (%s); the program runs silent\n", error.c_str());
      sound.reset();
    }
  }

  pc::InstallQuitSignals();
  pc::Machine machine(options.machine, host.get());
  machine.AttachSound(sound.get());
  host->Start(machine);
  int status = 0;
  try {
    status = shell::RunZem(machine);
    PrintScreenAsDosLeftIt(machine);
  } catch (const pc::RunEnded& ended) {
    shell::MusicDone(shell::HscPlayer);
    if (!ended.message.empty()) std::fprintf(stderr, "zem: %s\n", ended.message.c_str());
    status = ended.status;
  }
  if (auto* headless = dynamic_cast<pc::HeadlessHost*>(host.get())) headless->FlushSound(machine);
  if (options.stats) {
    std::fprintf(stderr, "zem: %lld frames, %lld late",
                 static_cast<long long>(machine.FrameCount()),
                 static_cast<long long>(machine.LateFrames()));
    if (audio)
      std::fprintf(stderr, ", %lld audio buffers, %lld underruns, song clock %.2f s",
                   static_cast<long long>(audio->Callbacks()),
                   static_cast<long long>(audio->Underruns()),
                   static_cast<double>(sound->Ticks()) / pc::kTimerTickHz);
    std::fprintf(stderr, "\n");
  }
  audio.reset();
  std::string error;
  if (options.wav_path && !wav.Close(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
