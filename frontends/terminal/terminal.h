// The terminal front end: the PC's 80x25 screen drawn as text in the terminal the program was
// started from (locally, over SSH), or on a board's connection as a door. It paces the machine by
// the wall clock while it reads the line, never waits on a slow terminal (frames it cannot send
// are skipped, the newest always goes out whole), turns the terminal's key sequences into BIOS
// keys, and gives the terminal back on every way out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/host/front_end.h"
#include "frontends/host/recording.h"
#include "frontends/host/screen_encoder.h"
#include "frontends/host/script.h"
#include "pc/machine.h"

namespace tty {

struct TerminalOptions {
  std::optional<host::Charset> charset;  // default: UTF-8 where the locale is, else code page 437
  std::optional<host::ColourMode> colours;  // default: DefaultColours of the terminal
  std::optional<bool> sound;                // default: on for a terminal of this machine's own
  std::optional<std::string> door_path;     // a board's DOOR32.SYS
  bool door_stdio = false;                  // the board's connection on standard input and output
  // Where the application file goes, one file per run: DIR/zem-CALLER-DATE-TIME-...apl.
  std::optional<std::string> application_dir;
  // The run kept as a video with the sound the terminal plays (--video), and as a cast of what
  // is drawn, every frame whatever the line lets through (--cast).
  std::optional<std::string> video_path, cast_path;
  host::VideoOptions video;
};

// The cheapest way of showing the PC's colours faithfully that the terminal named by TERM (and
// COLORTERM, and whether the program runs inside tmux) is known to take.
host::ColourMode DefaultColours(const std::string& term, const std::string& colorterm,
                                bool inside_tmux);

// The tag a run's files carry (pc::DosFiles): the caller's name as a file name may have it, the
// date and time the run began, the board's node (0: none) and the process, which no two runs
// share at once.
std::string CallerFileTag(const std::string& caller, const pc::DosDateTime& start, int node,
                          long process);

class TerminalHost : public host::FrontEnd {
 public:
  // Takes the terminal or the board's line over, or returns null with the reason in error (no
  // terminal, a bad drop file, a directory that is not one).
  static std::unique_ptr<TerminalHost> Open(const TerminalOptions& options,
                                            std::optional<std::vector<host::ScriptLine>> script,
                                            std::string& error);
  ~TerminalHost() override;
  void ConfigureMachine(pc::MachineConfig& config) const override;
  void Start(pc::Machine& machine) override;
  void Frame(pc::Machine& machine) override;
  bool InputEnded() const override;
  pc::SoundDevice* Sound() override;
  bool ShowClosingLines(const pc::Machine& machine) override;
  std::string Finish(pc::Machine& machine) override;
  std::string Stats(const pc::Machine& machine) const override;

 private:
  TerminalHost();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tty
