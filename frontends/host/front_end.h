// The seam every front end plugs into. A front end is the machine's host: at each frame boundary it
// paces the machine, shows the frame and hands over the host's keys (pc::Host). It may give the
// machine sound, and it finishes the run: the last of the sound written, the host given back.
#pragma once

#include <string>
#include <string_view>

#include "frontends/host/file_writer.h"
#include "pc/machine.h"
#include "pc/sound_device.h"

namespace host {

class FrontEnd : public pc::Host {
 public:
  // What the front end sets in the machine it is given: where the program's files go.
  virtual void ConfigureMachine(pc::MachineConfig& config) const { (void)config; }
  // The program's own file on the host's disk, replaced whole; a host without one (a web page)
  // gives it to the user its own way.
  pc::FileSaved SaveFile(const std::string& name, std::string_view bytes) override {
    return SaveOnDisk(name, bytes);
  }
  // The sound device the machine drives, if the front end plays or records sound.
  virtual pc::SoundDevice* Sound() { return nullptr; }
  // Once the program has ended by its own exit, with its closing lines on the PC's screen: a front
  // end on the user's own terminal gives the terminal back and shows them there in their colours
  // (true); for the others the run gives them as plain text (RunResult::closing_lines).
  virtual bool ShowClosingLines(const pc::Machine& machine) {
    (void)machine;
    return false;
  }
  // Once the program has ended, or the run was cut short; what did not come out whole, if anything.
  virtual std::string Finish(pc::Machine& machine) {
    (void)machine;
    return {};
  }
  // What the front end adds to the statistics line (", 12 late, ..."), if asked for them.
  virtual std::string Stats(const pc::Machine& machine) const {
    (void)machine;
    return {};
  }
};

}  // namespace host
