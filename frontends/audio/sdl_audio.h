// The host's audio device through SDL2, playing the machine's sound stream: the window's, and a
// terminal's when it is the user's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "frontends/host/sound.h"

namespace audio {

class SdlAudio {
 public:
  // Opens the default device and starts playing; null with the reason when there is none.
  static std::unique_ptr<SdlAudio> Open(host::Sound& sound, std::string& error);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Buffers the device asked for, and those that came later than the device could wait: each of
  // those is a gap the listener hears.
  std::int64_t Callbacks() const { return callbacks_; }
  std::int64_t Underruns() const { return underruns_; }

 private:
  explicit SdlAudio(host::Sound& sound) : sound_(sound) {}
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  host::Sound& sound_;
  std::uint32_t device_ = 0;
  int buffer_samples_ = 0;
  std::int64_t last_callback_ns_ = 0;
  std::int64_t first_callback_ns_ = 0;
  std::int64_t samples_taken_ = 0;
  std::atomic<std::int64_t> callbacks_{0}, underruns_{0};
};

}  // namespace audio
