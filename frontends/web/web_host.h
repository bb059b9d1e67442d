// The web front end: the machine on a web page, through the page's calls (page.h). It shows the
// frame on the page's canvas, sending only the rows that changed; paces the machine by the page's
// clock, which gives the browser its turn at every frame; makes the sound the page asks for; takes
// the browser's keys; gives the application file to the user as a download. Given a script, it
// runs it in virtual time as the headless front end does, with the outputs going to the page.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/host/frame_diff.h"
#include "frontends/host/front_end.h"
#include "frontends/host/script.h"
#include "frontends/host/sound.h"
#include "pc/render.h"

namespace web {

class WebHost : public host::FrontEnd, private host::ScriptOutputs {
 public:
  // script: the page's script, to run in virtual time, or none for a person at the keyboard.
  explicit WebHost(std::optional<std::vector<host::ScriptLine>> script);

  void Start(pc::Machine& machine) override;
  void Frame(pc::Machine& machine) override;
  bool InputEnded() const override;
  pc::SoundDevice* Sound() override { return &sound_; }
  pc::FileSaved SaveFile(const std::string& name, std::string_view bytes) override;
  std::string Finish(pc::Machine& machine) override;

 private:
  std::string Screenshot(const std::string& name, std::span<const pc::Pixel> pixels) override;
  std::string Dump(const std::string& name, const std::string& text) override;

  void HashFrame(const pc::Machine& machine);
  void ScriptFrame(pc::Machine& machine);
  void PersonFrame(pc::Machine& machine);
  void Present(const pc::Machine& machine);
  // A script's sound: exactly the samples of the machine's time so far, as a WAV file has them.
  void SoundUpTo(const pc::Machine& machine);
  void SoundAsWanted();
  void TakeKeys(pc::Machine& machine);
  void TakeQuitRequest(pc::Machine& machine);
  void AnswerRequests(pc::Machine& machine);

  std::optional<host::ScriptPlayer> player_;
  bool hash_frames_ = false;
  host::Sound sound_;
  host::FrameDiff shown_;
  std::vector<pc::Pixel> frame_;
  std::vector<std::uint32_t> canvas_;  // the frame as the canvas takes it
  std::array<std::uint8_t, pc::kFrameHeight> rows_changed_{};
  std::vector<std::int16_t> samples_;
};

// Why the page's address does not do (CheckPageAddress), or an empty text.
std::string CheckPageQuery();

// The page's script for this run, parsed, or none when a person is at the keyboard. A script that
// cannot be fetched, is too large or does not parse is said in error, as the command line says it.
std::optional<std::vector<host::ScriptLine>> PageScript(std::string& error);

// The machine's settings the page gives (clock=, adapter=), else the browser's local time and a
// colour VGA; a value it does not take is said in error.
pc::MachineConfig PageMachineConfig(std::string& error);

}  // namespace web
