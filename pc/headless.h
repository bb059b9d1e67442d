// The headless front end: no window, virtual time, driven by a script.
#pragma once

#include "pc/machine.h"
#include "pc/script.h"
#include "pc/sound.h"
#include "pc/wav.h"

namespace pc {

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(std::vector<ScriptLine> script) : player_(std::move(script)) {}
  void Frame(Machine& machine) override;
  bool InputEnded() const override { return player_.Ended(); }
  void Start(Machine& machine) override { player_.Advance(machine); }
  // Writes the machine's sound to a WAV file as virtual time passes.
  void RecordSound(Sound* sound, WavWriter* wav) {
    sound_ = sound;
    wav_ = wav;
  }
  // The sound made up to the machine's present.
  void FlushSound(const Machine& machine);

 private:
  ScriptPlayer player_;
  Sound* sound_ = nullptr;
  WavWriter* wav_ = nullptr;
};

// Renders the stream up to the given sample into the file.
void RenderInto(Sound& sound, WavWriter& wav, std::int64_t until_sample);

}  // namespace pc
