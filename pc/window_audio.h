// The host's audio device, playing the machine's sound stream through SDL2.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/sound.h"

namespace pc {

class AudioDevice {
 public:
  // Opens the default device and starts playing; null with the reason when there is none.
  static std::unique_ptr<AudioDevice> Open(Sound& sound, std::string& error);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Buffers the device asked for, and those that came later than the device could wait: each of
  // those is a gap the listener hears.
  std::int64_t Callbacks() const { return callbacks_; }
  std::int64_t Underruns() const { return underruns_; }
  int BufferSamples() const { return buffer_samples_; }

 private:
  AudioDevice(Sound& sound) : sound_(sound) {}
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  Sound& sound_;
  std::uint32_t device_ = 0;
  int buffer_samples_ = 0;
  std::int64_t last_callback_ns_ = 0;
  std::int64_t first_callback_ns_ = 0;
  std::int64_t samples_taken_ = 0;
  std::atomic<std::int64_t> callbacks_{0}, underruns_{0};
};

}  // namespace pc
