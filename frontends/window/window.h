// The window front end on SDL2: shows the machine's picture at the emulated retrace, paced by the
// wall clock, plays the sound on the host's audio device, turns host keys into BIOS keys, and can
// be driven by a script in real time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/host/front_end.h"
#include "frontends/host/recording.h"
#include "frontends/host/script.h"

namespace window {

struct WindowOptions {
  int scale = 2;
  bool fullscreen = false;
  bool aspect_4_3 = false;
  // A video of the whole run (--video); Shift+F12 starts and stops one of its own at any time.
  std::optional<std::string> video_path;
  host::VideoOptions video;
};

// The key that starts and stops a recording in the window: Shift+F12, which no part of the
// program reads (F12 alone still goes to the PC).
inline constexpr char kRecordKeyName[] = "Shift+F12";

class WindowHost : public host::FrontEnd {
 public:
  // Opens the window, or returns null with the reason in error (no display, for instance). Without
  // an audio device the run goes on silent, and a line on stderr says so.
  static std::unique_ptr<WindowHost> Open(const WindowOptions& options,
                                          std::optional<std::vector<host::ScriptLine>> script,
                                          std::string& error);
  ~WindowHost() override;
  void Start(pc::Machine& machine) override;
  void Frame(pc::Machine& machine) override;
  bool InputEnded() const override;
  pc::SoundDevice* Sound() override;
  std::string Finish(pc::Machine& machine) override;
  std::string Stats(const pc::Machine& machine) const override;

 private:
  WindowHost();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace window
