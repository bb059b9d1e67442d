/*
 * Runs the machine from a script in virtual time and renders its sound to a WAV file, or renders a
 * song alone. Each frame first brings the sound up to the machine's present, then passes on a quit
 * signal and lets the script act. Finish renders the remainder before it closes the file. Both
 * ways of making sound go through RenderInto, which continues from the stream's own position.
 */
#include "frontends/headless/headless.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "frontends/host/message_text.h"
#include "frontends/host/quit_signal.h"

namespace headless {

void RenderInto(host::Sound& sound, host::WavWriter& wav, std::int64_t until_sample) {
  std::array<std::int16_t, 4096> block{};
  for (std::int64_t left = until_sample - sound.Position(); left > 0;) {
    // Goes in blocks of at most 4096 samples: 10000 become 4096, 4096 and 1808. A target at or
    // before the present position writes nothing.
    int n = static_cast<int>(std::min<std::int64_t>(left, block.size()));
    sound.Render(block.data(), n);
    wav.Append({block.data(), static_cast<std::size_t>(n)});
    left -= n;
  }
}

std::unique_ptr<HeadlessHost> HeadlessHost::Open(std::vector<host::ScriptLine> script,
                                                 const std::optional<std::string>& wav_path,
                                                 std::string& error) {
  std::unique_ptr<HeadlessHost> front_end(new HeadlessHost(std::move(script)));
  if (wav_path) {
    front_end->wav_ = std::make_unique<host::WavWriter>();
    std::string reason;
    if (!front_end->wav_->Open(*wav_path, host::kOplRateHz, reason)) {
      error = "cannot write " + host::ShownInMessage(*wav_path) + ": " + reason;
      return nullptr;
    }
    // Made only along with a WAV file; without one, Sound returns null.
    front_end->sound_ = std::make_unique<host::Sound>();
  }
  return front_end;
}

void HeadlessHost::FlushSound(const pc::Machine& machine) {
  if (sound_ && wav_) RenderInto(*sound_, *wav_, sound_->SampleAt(machine.Now()));
}

void HeadlessHost::Frame(pc::Machine& machine) {
  // Comes before the script acts, so that the samples up to this moment are made before its input
  // can change the sound.
  FlushSound(machine);
  host::PassQuitSignalTo(machine);
  player_.Advance(machine);
}

std::string HeadlessHost::Finish(pc::Machine& machine) {
  FlushSound(machine);
  std::string error;
  if (wav_ && !wav_->Close(error) && error.empty()) error = "the WAV file failed";
  return error;
}

std::string HeadlessHost::Stats(const pc::Machine& /*machine*/) const {
  return ", 0 late";
}

int RenderSong(const std::string& path, int seconds, std::span<const std::uint8_t> module) {
  host::WavWriter wav;
  std::string error;
  if (!wav.Open(path, host::kOplRateHz, error)) {
    std::fprintf(stderr, "zem: cannot write %s: %s\n", host::ShownInMessage(path).c_str(),
                 error.c_str());
    return 1;
  }
  host::Sound sound;
  if (!sound.SetSong(module)) {
    std::fprintf(stderr, "zem: the player does not take the song\n");
    return 1;
  }
  sound.StartSong();
  const std::int64_t end = static_cast<std::int64_t>(seconds) * host::kOplRateHz;
  int status = 0;
  // One second at a time, so that a signal is noticed between seconds; min cuts the last piece to
  // the exact end.
  for (std::int64_t at = 0; at < end && status == 0; at += host::kOplRateHz) {
    RenderInto(sound, wav, std::min(end, at + host::kOplRateHz));
    if (int signal_number = host::QuitSignal()) {
      std::fprintf(stderr, "zem: stopped by %s\n", host::QuitSignalName(signal_number));
      // The shell's convention for a run ended by a signal: 2, an interrupt, gives 130.
      status = 128 + signal_number;
    }
  }
  // The file is closed after a signal too. If that fails, the signal's status is kept; otherwise
  // it becomes 1.
  if (!wav.Close(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace headless
