// zem: the group's presentation and application program on an emulated VGA PC.
//
//   zem [--frontend=window|headless|terminal] [--script=FILE] [--clock=YYYY-MM-DDTHH:MM:SS]
//       [--scale=N] [--aspect] [--fullscreen] [--adapter=NAME]
//       [--charset=utf8|cp437] [--colours=palette|truecolor|256|16] [--sound=on|off]
//       [--door=DOOR32.SYS] [--door-stdio] [--apl-dir=DIR]
//       [--video=FILE.mp4|.webm|.mkv] [--video-fps=60|50|30] [--gif=FILE] [--apng=FILE]
//       [--cast=FILE]
//   zem --help | --version
//
// The program runs on one machine, shown and paced by one front end chosen from the table below.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/headless/headless.h"
#include "frontends/host/front_end.h"
#include "frontends/host/machine_options.h"
#include "frontends/host/message_text.h"
#include "frontends/host/quit_signal.h"
#include "frontends/host/real_time.h"
#include "frontends/host/recording.h"
#include "frontends/host/run.h"
#include "frontends/host/script.h"
#include "frontends/host/video_module.h"
#include "frontends/main/version.h"
#include "frontends/terminal/terminal.h"
#include "frontends/window/window.h"
#include "pc/machine.h"
#include "program/console/song.h"
#include "program/shell/main_program.h"

namespace {

constexpr const char* kUsage =
    "valid options: --frontend=window|headless|terminal, --script=FILE, "
    "--clock=YYYY-MM-DDTHH:MM:SS, --scale=1..8, --aspect, --fullscreen, --wav=FILE (headless), "
    "--song-wav=FILE --seconds=1..3600 (headless), --stats, "
    "--adapter=vga|vga-mono|mcga|ega|ega-mono|cga|mda, --charset=utf8|cp437 (terminal), "
    "--colours=palette|truecolor|256|16 (terminal), --sound=on|off (terminal), "
    "--door=DOOR32.SYS (terminal), --door-stdio (terminal), --apl-dir=DIR (terminal), "
    "--video=FILE.mp4|.webm|.mkv, --video-fps=60|50|30, --gif=FILE (headless), "
    "--apng=FILE (headless), --cast=FILE (headless, terminal), --help, --version";

// What --help prints: the options by the front end they belong to, a line each, and the keys.
constexpr const char* kHelp =
    "Usage: zem [OPTION]...\n"
    "The presentation and application program of ZEM, on an emulated VGA PC of 1997.\n"
    "\n"
    "General:\n"
    "  --frontend=window|headless|terminal  an SDL window (the default), a run in virtual time\n"
    "                                       driven by a script, or this text terminal\n"
    "  --script=FILE                        keys, waits, screenshots and dumps to run\n"
    "  --clock=YYYY-MM-DDTHH:MM:SS          the DOS date and time at power-on\n"
    "  --adapter=vga|vga-mono|mcga|ega|ega-mono|cga|mda\n"
    "                                       the adapter the video BIOS reports (default vga)\n"
    "  --stats                              frames, late frames and audio underruns at the end\n"
    "  --help                               this help\n"
    "  --version                            the version on one line\n"
    "Window:\n"
    "  --scale=1..8                         the picture at N times 720x400 (default 2)\n"
    "  --aspect                             the picture 4:3, as a VGA monitor showed it\n"
    "  --fullscreen                         start in full screen\n"
    "Headless:\n"
    "  --wav=FILE                           the run's sound as a WAV file\n"
    "  --song-wav=FILE --seconds=1..3600    the song alone for N seconds (default 60)\n"
    "  --gif=FILE, --apng=FILE              the run as an animated GIF or PNG\n"
    "Recordings (headless, window, terminal):\n"
    "  --video=FILE.mp4|.webm|.mkv          the run as a video with its sound\n"
    "  --video-fps=60|50|30                 the video at that rate, not the VGA's 70.087\n"
    "  --cast=FILE                          the run as an asciinema cast (headless, terminal)\n"
    "Terminal:\n"
    "  --charset=utf8|cp437                 code page 437 as UTF-8 or as its own bytes\n"
    "  --colours=palette|truecolor|256|16   how colours are sent (default: what TERM takes)\n"
    "  --sound=on|off                       the song and the speaker on this machine\n"
    "  --door=DOOR32.SYS                    a board's door on the connection the file names\n"
    "  --door-stdio                         a door on standard input and output\n"
    "  --apl-dir=DIR                        where a door's callers' applications are saved\n"
    "\n"
    "Keys: Up, Down and Enter choose, Esc goes back (on the main menu it leaves), F10 saves\n"
    "the form; in the window Alt+Enter is full screen and Shift+F12 starts and stops a video.\n"
    "The form is saved to zem.apl in the current directory. More in zem(1).\n";

struct Options {
  std::string front_end = "window";
  std::optional<std::string> script_path;
  std::optional<std::string> wav_path;
  std::optional<std::string> song_wav_path;
  int seconds = 60;
  bool stats = false;
  std::optional<pc::DosDateTime> clock;
  pc::MachineConfig machine;
  window::WindowOptions window;
  tty::TerminalOptions terminal;
  host::RecordingRequest recording;
};

using Script = std::optional<std::vector<host::ScriptLine>>;
using OpenFrontEnd = std::unique_ptr<host::FrontEnd> (*)(const Options& options, Script script,
                                                         std::string& error);

// The front ends: how each opens, and the options that go with it and not with every one.
struct FrontEndEntry {
  std::string_view name;
  OpenFrontEnd open;
  std::vector<std::string_view> own_options;
};

std::unique_ptr<host::FrontEnd> OpenWindow(const Options& options, Script script,
                                           std::string& error) {
  return window::WindowHost::Open(options.window, std::move(script), error);
}

std::unique_ptr<host::FrontEnd> OpenHeadless(const Options& options, Script script,
                                             std::string& error) {
  std::vector<std::unique_ptr<host::Recording>> recordings =
      host::OpenRecordings(options.recording, error);
  if (!error.empty()) return nullptr;
  return headless::HeadlessHost::Open(script.value_or(std::vector<host::ScriptLine>{}),
                                      options.wav_path, std::move(recordings), error);
}

std::unique_ptr<host::FrontEnd> OpenTerminal(const Options& options, Script script,
                                             std::string& error) {
  return tty::TerminalHost::Open(options.terminal, std::move(script), error);
}

const FrontEndEntry kFrontEnds[] = {
    {"window", &OpenWindow, {"--video", "--video-fps"}},
    {"headless",
     &OpenHeadless,
     {"--wav", "--song-wav", "--video", "--video-fps", "--gif", "--apng", "--cast", "--charset",
      "--colours"}},
    {"terminal",
     &OpenTerminal,
     {"--charset", "--colours", "--sound", "--door", "--door-stdio", "--apl-dir", "--video",
      "--video-fps", "--cast"}},
};

const FrontEndEntry* FindFrontEnd(std::string_view name) {
  for (const FrontEndEntry& entry : kFrontEnds)
    if (entry.name == name) return &entry;
  return nullptr;
}

int BadOption(const std::string& what) {
  std::fprintf(stderr, "zem: %s; %s\n", what.c_str(), kUsage);
  return 2;
}

// Returns an exit status when the command line ends the run before it starts.
std::optional<int> ParseOptions(int argc, char** argv, Options& options,
                                std::set<std::string>& given) {
  static const std::map<std::string, host::ColourMode> kColours = {
      {"palette", host::ColourMode::Palette},
      {"truecolor", host::ColourMode::TrueColour},
      {"256", host::ColourMode::Colours256},
      {"16", host::ColourMode::Colours16}};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
    bool has_value = equals != std::string::npos;
    auto malformed = [&] { return BadOption(host::MalformedValue(arg)); };
    // A second value would silently win or be dropped; either way one of them is lost.
    if (name.rfind("--", 0) == 0 && !given.insert(name).second)
      return BadOption(host::GivenTwice(name));
    if (name == "--help" && !has_value) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (name == "--version" && !has_value) {
      std::printf("%s\n", version::kVersionLine);
      return 0;
    } else if (name == "--frontend" && has_value) {
      if (FindFrontEnd(value) == nullptr) return malformed();
      options.front_end = value;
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
      options.clock = host::ParseDosClock(value);
      if (!options.clock) return malformed();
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
      std::optional<pc::Adapter> adapter = host::AdapterByName(value);
      if (!adapter) return malformed();
      options.machine.adapter = *adapter;
    } else if (name == "--charset" && (value == "utf8" || value == "cp437")) {
      options.terminal.charset = value == "utf8" ? host::Charset::Utf8 : host::Charset::Cp437;
    } else if (name == "--colours" && kColours.count(value) != 0) {
      options.terminal.colours = kColours.at(value);
    } else if (name == "--sound" && (value == "on" || value == "off")) {
      options.terminal.sound = value == "on";
    } else if (name == "--door" && has_value && !value.empty()) {
      options.terminal.door_path = value;
    } else if (name == "--door-stdio" && !has_value) {
      options.terminal.door_stdio = true;
    } else if (name == "--apl-dir" && has_value && !value.empty()) {
      options.terminal.application_dir = value;
    } else if (name == "--video" && has_value && !value.empty()) {
      if (!host::VideoContainerOf(value))
        return BadOption(
            "'" + host::ShownInMessage(arg) +
            "': a video's name ends in .mp4, .webm or .mkv, which says how it is made");
      options.recording.video = value;
    } else if (name == "--video-fps" && (value == "60" || value == "50" || value == "30")) {
      options.recording.video_options.fps = std::stoi(value);
    } else if (name == "--gif" && has_value && !value.empty()) {
      options.recording.gif = value;
    } else if (name == "--apng" && has_value && !value.empty()) {
      options.recording.apng = value;
    } else if (name == "--cast" && has_value && !value.empty()) {
      options.recording.cast = value;
    } else if (name == "--frontend" || name == "--script" || name == "--clock" ||
               name == "--scale" || name == "--adapter" || name == "--aspect" ||
               name == "--fullscreen" || name == "--help" || name == "--wav" || name == "--stats" ||
               name == "--song-wav" || name == "--seconds" || name == "--charset" ||
               name == "--colours" || name == "--sound" || name == "--door" ||
               name == "--door-stdio" || name == "--apl-dir" || name == "--video" ||
               name == "--video-fps" || name == "--gif" || name == "--apng" || name == "--cast" ||
               name == "--version") {
      return malformed();
    } else {
      return BadOption(host::UnknownOption(arg));
    }
  }
  if (given.count("--video-fps") != 0 && given.count("--video") == 0)
    return BadOption("--video-fps goes with --video");
  if (given.count("--cast") != 0 && options.terminal.charset == host::Charset::Cp437)
    return BadOption(
        "--cast writes UTF-8, as asciinema's format has it: --charset=cp437 cannot "
        "go with it");
  if (options.terminal.colours) options.recording.cast_options.colours = *options.terminal.colours;
  options.recording.video_options.scale = options.window.scale;
  options.recording.video_options.aspect_4_3 = options.window.aspect_4_3;
  // The live front ends keep their own, encoded off their frames' thread.
  options.window.video_path = options.terminal.video_path = options.recording.video;
  options.window.video = options.terminal.video = options.recording.video_options;
  options.terminal.cast_path = options.recording.cast;
  return std::nullopt;
}

// An option that goes with other front ends alone, said with the ones it goes with.
std::optional<int> RefuseOthersOptions(const FrontEndEntry& chosen,
                                       const std::set<std::string>& given) {
  auto takes = [](const FrontEndEntry& entry, const std::string& option) {
    return std::find(entry.own_options.begin(), entry.own_options.end(), option) !=
           entry.own_options.end();
  };
  for (const std::string& option : given) {
    if (takes(chosen, option)) continue;
    std::string takers;
    for (const FrontEndEntry& entry : kFrontEnds)
      if (takes(entry, option))
        takers += (takers.empty() ? "--frontend=" : " or --frontend=") + std::string(entry.name);
    if (!takers.empty()) return BadOption(option + " goes with " + takers);
  }
  return std::nullopt;
}

Script LoadScript(const std::string& path, int& status) {
  status = 2;
  std::string reason;
  std::optional<std::string> source = host::ReadScriptFile(path, reason);
  if (!source) {
    std::fprintf(stderr, "zem: %s\n", host::ScriptUnreadable(path, reason).c_str());
    return std::nullopt;
  }
  host::ScriptError error;
  auto lines = host::ParseScript(*source, error);
  if (!lines) std::fprintf(stderr, "zem: %s\n", host::ScriptRefused(path, error).c_str());
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  host::InstallQuitSignals();
  Options options;
  std::set<std::string> given;
  if (auto status = ParseOptions(argc, argv, options, given)) return *status;

  Script script;
  if (options.script_path) {
    int status = 0;
    script = LoadScript(*options.script_path, status);
    if (!script) return status;
  }

  // A board that names a drop file, or hands its connection over on standard input and output,
  // runs the program as a door.
  if (given.count("--frontend") == 0 &&
      (given.count("--door") != 0 || given.count("--door-stdio") != 0))
    options.front_end = "terminal";
  const FrontEndEntry& chosen = *FindFrontEnd(options.front_end);
  if (auto status = RefuseOthersOptions(chosen, given)) return *status;
  if (options.song_wav_path)
    return headless::RenderSong(*options.song_wav_path, options.seconds, console::SongData);

  std::string error;
  // A video needs the video module: without it the option is refused before anything starts.
  if (options.recording.video && !host::LoadVideoModule(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<host::FrontEnd> front_end = chosen.open(options, std::move(script), error);
  if (!front_end) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    return 1;
  }

  options.machine.clock = options.clock.value_or(host::HostLocalTime());
  host::RunResult run = host::RunProgram(*front_end, options.machine, shell::RunZem);
  std::fputs(run.closing_lines.c_str(), stdout);
  std::fflush(stdout);
  // The front end has given the host back: a terminal shows what follows on its own screen again.
  int status = run.status;
  if (!run.message.empty()) std::fprintf(stderr, "zem: %s\n", run.message.c_str());
  if (options.stats)
    std::fprintf(stderr, "zem: %lld frames%s\n", static_cast<long long>(run.machine->FrameCount()),
                 run.stats.c_str());
  if (!run.failed.empty()) {
    std::fprintf(stderr, "zem: %s\n", run.failed.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
