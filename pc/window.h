// The window front end on SDL2: shows the machine's picture at the emulated retrace, turns host
// keys into BIOS keys, and can be driven by a script in real time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/script.h"

namespace pc {

struct WindowOptions {
  int scale = 2;
  bool fullscreen = false;
  bool aspect_4_3 = false;
};

class WindowHost : public Host {
 public:
  // Opens the window, or returns null with the reason in error (no display, for instance).
  static std::unique_ptr<WindowHost> Open(const WindowOptions& options,
                                          std::optional<std::vector<ScriptLine>> script,
                                          std::string& error);
  ~WindowHost() override;
  void Start(Machine& machine) override;
  void Frame(Machine& machine) override;
  bool InputEnded() const override;

 private:
  WindowHost();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
