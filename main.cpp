// zem: the group's presentation and application program on an emulated VGA PC.
//
//   zem [--frontend=window|headless] [--script=FILE] [--clock=YYYY-MM-DDTHH:MM:SS]
//       [--scale=N] [--aspect] [--fullscreen] [--adapter=NAME]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::optional<pc::DosDateTime> ParseClock(const std::string& text) {
  pc::DosDateTime t;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6)
    return std::nullopt;
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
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
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
    bool has_value = equals != std::string::npos;
    auto malformed = [&] {
      return BadOption("malformed value in '" + pc::ShownInMessage(arg) + "'");
    };
    // A second value would silently win or be dropped; either way one of them is lost.
    if (name.rfind("--", 0) == 0 && !given.insert(name).second)
      return BadOption("'" + pc::ShownInMessage(name) + "' is given twice");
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
      return BadOption("unknown option '" + pc::ShownInMessage(arg) + "'");
    }
  }
  return std::nullopt;
}

// The script's text, or the reason why it cannot be had. Only a regular file of a sane size is
// read: a FIFO with no writer would hold the open for ever, a device could be read without end.
std::optional<std::string> ReadScriptFile(const std::string& path, std::string& reason) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
  } else if (st.st_size > pc::kLargestScriptBytes) {
    reason = "it is larger than " + std::to_string(pc::kLargestScriptBytes >> 20) + " MiB";
  } else {
    text.emplace();
    char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || static_cast<std::int64_t>(text->size()) + got > pc::kLargestScriptBytes) {
        reason = got < 0 ? std::strerror(errno) : "it grew while it was read";
        text.reset();
        break;
      }
      text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return text;
}

std::optional<std::vector<pc::ScriptLine>> LoadScript(const std::string& path, int& status) {
  status = 2;
  std::string reason;
  std::optional<std::string> source = ReadScriptFile(path, reason);
  if (!source) {
    std::fprintf(stderr, "zem: cannot read the script %s: %s\n", pc::ShownInMessage(path).c_str(),
                 reason.c_str());
    return std::nullopt;
  }
  pc::ScriptError error;
  auto lines = pc::ParseScript(*source, error);
  if (!lines) {
    std::fprintf(stderr, "zem: %s:%d: %s: %s\n", pc::ShownInMessage(path).c_str(),
                 error.line_number, error.text.c_str(), error.reason.c_str());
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

// The song alone, as the player makes it, for as long as asked, or until a signal says stop.
int RenderSong(const std::string& path, int seconds) {
  pc::WavWriter wav;
  std::string error;
  if (!wav.Open(path, pc::kOplRateHz, error)) {
    std::fprintf(stderr, "zem: cannot write %s: %s\n", pc::ShownInMessage(path).c_str(),
                 error.c_str());
    return 1;
  }
  pc::Sound sound;
  if (!sound.SetSong(shell::SongData)) {
    std::fprintf(stderr, "zem: the player does not take the song\n");
    return 1;
  }
  sound.StartSong();
  const std::int64_t end = static_cast<std::int64_t>(seconds) * pc::kOplRateHz;
  int status = 0;
  for (std::int64_t at = 0; at < end && status == 0; at += pc::kOplRateHz) {
    pc::RenderInto(sound, wav, std::min(end, at + pc::kOplRateHz));
    if (int signal_number = pc::QuitSignal()) {
      std::fprintf(stderr, "zem: stopped by %s\n", pc::QuitSignalName(signal_number));
      status = 128 + signal_number;
    }
  }
  if (!wav.Close(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  pc::InstallQuitSignals();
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
        std::fprintf(stderr, "zem: cannot write %s: %s\n",
                     pc::ShownInMessage(*options.wav_path).c_str(), error.c_str());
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
