#include "frontends/audio/sdl_audio.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <chrono>

namespace audio {

namespace {

// About 20 ms a buffer: short enough for the speaker's latency, long enough not to starve.
constexpr int kBufferSamples = 1024;
constexpr std::int64_t kMeasureAfterNs = 5'000'000'000;

// ALSA's library prints lines of its own on standard error while SDL tries its devices ("ALSA
// lib confmisc.c:855:(parse_card) cannot find card '0'", eight of them on a machine with no sound
// card), above the program's picture and its closing lines. They go nowhere: why there is no sound
// is SDL's error, which the front end says in one line to a user who asked for sound.
void QuietAlsa(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
               const char* /*format*/, ...) {}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::Open(host::Sound& sound, std::string& error) {
  // SIGINT and SIGTERM are the machine's to handle, so that a signal ends the run as a signal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL loads the same libasound when it tries ALSA, and its messages go through this handler.
  snd_lib_error_set_handler(&QuietAlsa);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlAudio> device(new SdlAudio(sound));
  SDL_AudioSpec wanted{};
  wanted.freq = host::kOplRateHz;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kBufferSamples;
  wanted.callback = &SdlAudio::Callback;
  wanted.userdata = device.get();
  SDL_AudioSpec got{};
  // SDL converts the FM chip's own rate to the device's.
  device->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
  if (device->device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  device->buffer_samples_ = got.samples;
  SDL_PauseAudioDevice(device->device_, 0);
  return device;
}

SdlAudio::~SdlAudio() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto* device = static_cast<SdlAudio*>(self);
  std::int64_t now = NowNs();
  std::int64_t period_ns =
      static_cast<std::int64_t>(device->buffer_samples_) * 1'000'000'000 / host::kOplRateHz;
  if (device->last_callback_ns_ != 0 && now - device->last_callback_ns_ > 2 * period_ns)
    ++device->underruns_;
  device->last_callback_ns_ = now;
  ++device->callbacks_;
  // The device's clock, measured against real time once there is enough of it to measure.
  if (device->first_callback_ns_ == 0) device->first_callback_ns_ = now;
  std::int64_t elapsed_ns = now - device->first_callback_ns_;
  if (elapsed_ns > kMeasureAfterNs)
    device->sound_.SetDeviceRate(static_cast<double>(device->samples_taken_) * 1e9 /
                                 (static_cast<double>(elapsed_ns) * host::kOplRateHz));
  device->samples_taken_ += bytes / 2;
  device->sound_.Render(reinterpret_cast<std::int16_t*>(stream), bytes / 2);
}

}  // namespace audio
