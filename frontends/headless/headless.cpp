/*
 * Runs the machine from a script in virtual time, producing sound only when asked for it. Open
 * sets up the outputs and makes a sound source only if one of them takes sound. Each Frame brings
 * the sound up to the machine's time, hands the picture to the recordings and then lets the script
 * act; Finish renders what is left and closes the outputs. RenderSong uses the same block
 * rendering with no machine at all.
 */
#include "frontends/headless/headless.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "frontends/host/live_recording.h"
#include "frontends/host/message_text.h"
#include "frontends/host/quit_signal.h"

namespace headless {

void RenderInto(host::Sound& sound, std::int64_t until_sample, host::WavWriter* wav,
                std::span<const std::unique_ptr<host::Recording>> recordings) {
  std::array<std::int16_t, 4096> block{};
  // A target 10000 samples ahead goes out as 4096, 4096 and 1808; one at or behind the current
  // position renders nothing.
  for (std::int64_t left = until_sample - sound.Position(); left > 0;) {
    int n = static_cast<int>(std::min<std::int64_t>(left, block.size()));
    sound.Render(block.data(), n);
    const std::span<const std::int16_t> samples(block.data(), static_cast<std::size_t>(n));
    if (wav != nullptr) wav->Append(samples);
    for (const auto& recording : recordings)
      if (recording->TakesSound()) recording->Sound(samples);
    left -= n;
  }
}

void RenderInto(host::Sound& sound, host::WavWriter& wav, std::int64_t until_sample) {
  RenderInto(sound, until_sample, &wav, {});
}

std::unique_ptr<HeadlessHost> HeadlessHost::Open(
    std::vector<host::ScriptLine> script, const std::optional<std::string>& wav_path,
    std::vector<std::unique_ptr<host::Recording>> recordings, std::string& error) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<HeadlessHost> front_end(new HeadlessHost(std::move(script)));
  // Each recording encodes on a thread of its own while the machine runs on and makes the sound.
  for (auto& recording : recordings)
    front_end->recordings_.push_back(std::make_unique<host::LiveRecording>(
        std::move(recording), "", host::LiveRecording::Pace::VirtualTime));
  // Asks the wrapped recordings, and one source serves them all and the WAV file. Without a taker
  // sound_ stays null and FlushSound does nothing.
  for (const auto& recording : front_end->recordings_)
    if (recording->TakesSound() && !front_end->sound_)
      front_end->sound_ = std::make_unique<host::Sound>();
  if (wav_path) {
    front_end->wav_ = std::make_unique<host::WavWriter>();
    std::string reason;
    if (!front_end->wav_->Open(*wav_path, host::kOplRateHz, reason)) {
      error = "cannot write " + host::ShownInMessage(*wav_path) + ": " + reason;
      return nullptr;
    }
    if (!front_end->sound_) front_end->sound_ = std::make_unique<host::Sound>();
  }
  return front_end;
}

void HeadlessHost::FlushSound(const pc::Machine& machine) {
  if (sound_) RenderInto(*sound_, sound_->SampleAt(machine.Now()), wav_.get(), recordings_);
}

void HeadlessHost::Frame(pc::Machine& machine) {
  FlushSound(machine);
  for (const auto& recording : recordings_) recording->Frame(machine.Video(), machine.FrameCount());
  host::PassQuitSignalTo(machine);
  player_.Advance(machine);
}

bool HeadlessHost::ShowClosingLines(const pc::Machine& machine) {
  for (const auto& recording : recordings_) recording->ProgramEnded(machine.Video());
  return false;
}

std::string HeadlessHost::Finish(pc::Machine& machine) {
  // Sound made since the last frame must reach the outputs before they are closed below.
  FlushSound(machine);
  std::string error;
  // An empty result means success, so a failed close without a reason still gets a text.
  if (wav_ && !wav_->Close(error) && error.empty()) error = "the WAV file failed";
  // Each recording is finished even when an earlier output failed, and the reasons are joined with
  // semicolons.
  for (const auto& recording : recordings_) {
    std::string failed;
    if (!recording->Finish(failed)) error += (error.empty() ? "" : "; ") + failed;
  }
  recordings_.clear();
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
  // Widened before multiplying, so that a long duration does not overflow int.
  const std::int64_t end = static_cast<std::int64_t>(seconds) * host::kOplRateHz;
  int status = 0;
  // Works in steps of one second of sound so that a quit signal is noticed between them.
  for (std::int64_t at = 0; at < end && status == 0; at += host::kOplRateHz) {
    RenderInto(sound, wav, std::min(end, at + host::kOplRateHz));
    if (int signal_number = host::QuitSignal()) {
      std::fprintf(stderr, "zem: stopped by %s\n", host::QuitSignalName(signal_number).c_str());
      // The shell's convention: signal 2 gives 130. The non-zero status also ends the loop, and
      // the file is still closed with the sound made so far.
      status = 128 + signal_number;
    }
  }
  if (!wav.Close(error)) {
    std::fprintf(stderr, "zem: %s\n", error.c_str());
    // A signal's status takes precedence over the close failure.
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace headless
