// The PC's sound: the AdLib card's FM chip with the HSC-Tracker player that the timer tick drives,
// and the PC speaker, mixed into one mono stream at the FM chip's own rate.
//
// The stream is made on demand (by the audio device's callback, or by the headless front end as
// virtual time passes); the timer tick is counted in samples, so the player advances at exact
// sample positions. Every call is stamped with the machine's time and lands on its own sample plus
// a fixed latency: the stream is made up to that sample before a write to the chip or a song call
// is applied, and a gap between two speaker notes keeps its length.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "pc/machine.h"
#include "pc/sound_device.h"

class Copl;
class CPlayer;

namespace host {

using pc::Dots;

inline constexpr int kOplRateHz = 49716;
// The PC timer's default rate: 1193182 Hz / 65536.
inline constexpr double kTimerTickHz = 1193182.0 / 65536.0;
// The song fades out in this many volume steps, one a timer tick.
inline constexpr int kMusicFadeSteps = 63;
// Headroom so that the full FM chip and the speaker together never clip.
inline constexpr float kFmGain = 0.7f;

// The card's output stage. The chip's DAC reaches the line out through a coupling capacitor, so
// what the speakers get has no DC: the half-wave and rectified waveforms stand above zero, and
// without the capacitor every key-on and key-off of such a patch would step the level and thump.
// A first-order high-pass at about 10 Hz, below anything the song plays.
class CardOutput {
 public:
  float operator()(float chip) {
    out_ = chip - in_ + kPole * out_;
    in_ = chip;
    return out_;
  }
  // A reset chip is silent at once: nothing of the last note's level is left to drain.
  void Reset() { in_ = out_ = 0; }

 private:
  static constexpr float kCornerHz = 10.0f;
  static constexpr float kPole = 1.0f - 2.0f * 3.14159265f * kCornerHz / kOplRateHz;
  float in_ = 0, out_ = 0;
};

class Sound : public pc::SoundDevice {
 public:
  // latency_ms: how far behind the machine's time its speaker changes are heard.
  explicit Sound(int latency_ms = 0);
  ~Sound() override;
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The HSC-Tracker player. The module is kept by address, as the player reads it while it plays.
  // The calls take effect at the stream's sample of the machine's time they are made at, as the
  // speaker's changes do; a time already played (0 by default) means at once.
  bool SetSong(std::span<const std::uint8_t> module) override;
  void StartSong(Dots time = 0) override;  // resets the FM chip; the song plays, looping
  void FadeSong(Dots time = 0) override;   // one volume step down per tick, 63 steps
  void StopSong(Dots time = 0) override;   // the player is gone and the chip silent
  bool SongPlaying() const;
  int FadeStep() const;

  // The FM chip's ports, for anything that programs it directly; heard from the write's sample on,
  // with or without the song.
  void WriteFm(Dots time, std::uint8_t reg, std::uint8_t value) override;

  // A speaker change at the machine's time (0 Hz: off).
  void Speaker(Dots time, int freq_hz) override;

  // The next count samples of the stream.
  void Render(std::int16_t* out, int count);
  // The timer ticks so far: the song's own clock.
  std::int64_t Ticks() const;
  // How many samples the device really takes for each second of real time, over the nominal rate.
  // The timer keeps real time whatever the device's clock does: a device that plays slow makes the
  // ticks come after fewer of its samples, so the song stays in step with the picture.
  void SetDeviceRate(double samples_per_second_over_nominal);
  // Hands every sample of the stream from from_sample on to tap as it is made, silence for any
  // made already (a recording begun in the middle of a run); an empty tap: no more. The tap is
  // called on the thread that renders, and never again once this returns.
  using Tap = std::function<void(std::span<const std::int16_t>)>;
  void SetTap(Tap tap, std::int64_t from_sample);
  // Samples rendered so far; the stream position of a machine time.
  std::int64_t Position() const;
  std::int64_t SampleAt(Dots time) const;

 private:
  struct SpeakerEvent {
    std::int64_t sample = 0;
    int freq_hz = 0;
  };
  // What reaches the chip and the player, in the order the machine made it.
  struct ChipEvent {
    enum class Kind { Start, Fade, Stop, Write };
    std::int64_t sample = 0;
    Kind kind = Kind::Start;
    std::uint8_t reg = 0, value = 0;  // Write
  };
  void Queue(ChipEvent event, Dots time);
  void Carry(const ChipEvent& event);
  float NextSpeakerSample();
  void Tick();

  mutable std::mutex mutex_;
  std::int64_t latency_samples_ = 0;
  std::int64_t position_ = 0;

  std::unique_ptr<Copl> opl_;
  std::unique_ptr<CPlayer> player_;
  std::span<const std::uint8_t> module_;
  bool playing_ = false;
  int fade_step_ = 0;
  bool fading_ = false;
  double samples_to_tick_ = 0;
  double device_rate_ = 1.0;
  std::int64_t ticks_ = 0;
  std::vector<std::int16_t> fm_block_;
  CardOutput card_output_;
  Tap tap_;
  std::int64_t tap_from_ = 0;

  bool chip_written_ = false;  // programmed directly since its last reset: heard without the song
  std::deque<ChipEvent> chip_events_;
  std::deque<SpeakerEvent> speaker_events_;
  int speaker_hz_ = 0;
  double speaker_phase_ = 0;  // 0-1 through one period
  float speaker_level_ = 0;   // after the low-pass
};

}  // namespace host
