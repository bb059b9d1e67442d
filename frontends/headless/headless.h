// The headless front end: no window, virtual time, driven by a script; it can write the run's sound
// to a WAV file, and keep the run as a video, an animation or a cast, as virtual time passes. It
// does not wait at all, so a whole run takes milliseconds and every frame is the same on every run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontends/host/front_end.h"
#include "frontends/host/output_files.h"
#include "frontends/host/recording.h"
#include "frontends/host/script.h"
#include "frontends/host/sound.h"
#include "frontends/host/wav.h"

namespace headless {

class HeadlessHost : public host::FrontEnd {
 public:
  // With wav_path, the sound is written there; each recording is handed every frame, and the
  // sound if it takes it. Null with the reason when the WAV file cannot be written.
  static std::unique_ptr<HeadlessHost> Open(
      std::vector<host::ScriptLine> script, const std::optional<std::string>& wav_path,
      std::vector<std::unique_ptr<host::Recording>> recordings, std::string& error);
  void Start(pc::Machine& machine) override { player_.Advance(machine); }
  void Frame(pc::Machine& machine) override;
  bool InputEnded() const override { return player_.Ended(); }
  pc::SoundDevice* Sound() override { return sound_.get(); }
  // The closing lines go to the recordings (a cast shows them); main prints them as ever.
  bool ShowClosingLines(const pc::Machine& machine) override;
  std::string Finish(pc::Machine& machine) override;
  std::string Stats(const pc::Machine& machine) const override;

 private:
  explicit HeadlessHost(std::vector<host::ScriptLine> script)
      : player_(std::move(script), host::OutputFiles()) {}
  // The sound made up to the machine's present.
  void FlushSound(const pc::Machine& machine);

  host::ScriptPlayer player_;
  std::unique_ptr<host::Sound> sound_;
  std::unique_ptr<host::WavWriter> wav_;
  std::vector<std::unique_ptr<host::Recording>> recordings_;
};

// Renders the stream up to the given sample into the file.
void RenderInto(host::Sound& sound, host::WavWriter& wav, std::int64_t until_sample);
// The same, the samples handed to each of the outputs given (a WAV file, recordings).
void RenderInto(host::Sound& sound, std::int64_t until_sample, host::WavWriter* wav,
                std::span<const std::unique_ptr<host::Recording>> recordings);

// The song alone, as the player makes it, for as long as asked or until a signal says stop; the
// exit status, with any failure said on stderr.
int RenderSong(const std::string& path, int seconds, std::span<const std::uint8_t> module);

}  // namespace headless
