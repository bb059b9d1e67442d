#include "frontends/host/sound.h"

#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <binstr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

constexpr float kSpeakerAmplitude = 0.22f * 32767.0f;
// A speaker cone does not follow a square wave's edges: a gentle low-pass takes the buzz off.
constexpr double kSpeakerCutoffHz = 7000.0;
// The player's name for the module; its loader insists on the extension.
constexpr const char* kModuleName = "zem.hsc";

// Hands the player the module from memory instead of from a file.
class MemoryProvider : public CFileProvider {
 public:
  explicit MemoryProvider(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  binistream* open(std::string) const override {
    auto* stream = new binisstream(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
    stream->setFlag(binio::BigEndian, false);
    return stream;
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The correction that takes the alias off a step of a square wave (a polynomial band-limited step).
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

Sound::Sound(int latency_ms)
    : latency_samples_(static_cast<std::int64_t>(latency_ms) * kOplRateHz / 1000),
      opl_(std::make_unique<CNemuopl>(kOplRateHz)) {
  opl_->init();
}

Sound::~Sound() = default;

bool Sound::SetSong(std::span<const std::uint8_t> module) {
  std::lock_guard lock(mutex_);
  module_ = module;
  player_ = std::make_unique<ChscPlayer>(opl_.get());
  if (!player_->load(kModuleName, MemoryProvider(module_))) {
    player_.reset();
    return false;
  }
  playing_ = false;
  return true;
}

void Sound::StartSong(Dots time) {
  Queue({.kind = ChipEvent::Kind::Start}, time);
}

void Sound::FadeSong(Dots time) {
  Queue({.kind = ChipEvent::Kind::Fade}, time);
}

void Sound::StopSong(Dots time) {
  Queue({.kind = ChipEvent::Kind::Stop}, time);
}

void Sound::WriteFm(Dots time, std::uint8_t reg, std::uint8_t value) {
  Queue({.kind = ChipEvent::Kind::Write, .reg = reg, .value = value}, time);
}

void Sound::Queue(ChipEvent event, Dots time) {
  std::lock_guard lock(mutex_);
  event.sample = SampleAt(time);
  if (event.sample <= position_ && chip_events_.empty()) {
    Carry(event);
    return;
  }
  if (!chip_events_.empty()) event.sample = std::max(event.sample, chip_events_.back().sample);
  chip_events_.push_back(event);
}

void Sound::Carry(const ChipEvent& event) {
  switch (event.kind) {
    case ChipEvent::Kind::Start:
      if (!player_) return;
      opl_->init();
      card_output_.Reset();
      chip_written_ = false;
      player_->rewind(0);
      playing_ = true;
      fading_ = false;
      fade_step_ = 0;
      samples_to_tick_ = 0;
      break;
    case ChipEvent::Kind::Fade:
      if (playing_) fading_ = true;
      break;
    case ChipEvent::Kind::Stop:
      player_.reset();
      playing_ = false;
      fading_ = false;
      opl_->init();
      card_output_.Reset();
      chip_written_ = false;
      break;
    case ChipEvent::Kind::Write:
      opl_->write(event.reg, event.value);
      chip_written_ = true;
      break;
  }
}

bool Sound::SongPlaying() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

int Sound::FadeStep() const {
  std::lock_guard lock(mutex_);
  return fade_step_;
}

std::int64_t Sound::Position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::int64_t Sound::SampleAt(Dots time) const {
  return time * kOplRateHz / pc::kDotClockHz + latency_samples_;
}

void Sound::Speaker(Dots time, int freq_hz) {
  std::int64_t sample = SampleAt(time);
  std::lock_guard lock(mutex_);
  // The audio device's clock and the machine's drift apart; when a change would land in the past,
  // or far beyond the latency, the stream's idea of the machine's time is set right again.
  if (sample < position_ || sample > position_ + 3 * latency_samples_ + kOplRateHz / 10) {
    if (latency_samples_ > 0) latency_samples_ += position_ + latency_samples_ - sample;
    sample = std::max(position_, SampleAt(time));
  }
  if (!speaker_events_.empty()) sample = std::max(sample, speaker_events_.back().sample);
  speaker_events_.push_back({sample, freq_hz});
}

std::int64_t Sound::Ticks() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}

void Sound::SetDeviceRate(double samples_per_second_over_nominal) {
  std::lock_guard lock(mutex_);
  device_rate_ = std::clamp(samples_per_second_over_nominal, 0.9, 1.1);
}

void Sound::Tick() {
  ++ticks_;
  if (!playing_) return;
  player_->update();
  if (fading_ && fade_step_ < kMusicFadeSteps) ++fade_step_;
}

float Sound::NextSpeakerSample() {
  while (!speaker_events_.empty() && speaker_events_.front().sample <= position_) {
    speaker_hz_ = speaker_events_.front().freq_hz;
    speaker_events_.pop_front();
  }
  double target = 0.0;
  if (speaker_hz_ > 0 && speaker_hz_ < kOplRateHz / 2) {
    double dt = static_cast<double>(speaker_hz_) / kOplRateHz;
    double t = speaker_phase_;
    target = (t < 0.5 ? 1.0 : -1.0) + Blep(t, dt) - Blep(std::fmod(t + 0.5, 1.0), dt);
    speaker_phase_ = std::fmod(t + dt, 1.0);
  }
  static const double kAlpha =
      1.0 - std::exp(-2.0 * std::numbers::pi * kSpeakerCutoffHz / kOplRateHz);
  speaker_level_ += static_cast<float>(kAlpha * (target - speaker_level_));
  return speaker_level_;
}

void Sound::SetTap(Tap tap, std::int64_t from_sample) {
  std::lock_guard lock(mutex_);
  tap_ = std::move(tap);
  tap_from_ = from_sample;
}

void Sound::Render(std::int16_t* out, int count) {
  std::lock_guard lock(mutex_);
  const std::int64_t start = position_;
  const double samples_per_tick = kOplRateHz * device_rate_ / kTimerTickHz;
  int done = 0;
  while (done < count) {
    while (!chip_events_.empty() && chip_events_.front().sample <= position_) {
      Carry(chip_events_.front());
      chip_events_.pop_front();
    }
    if (samples_to_tick_ <= 0) {
      Tick();
      samples_to_tick_ += samples_per_tick;
    }
    // Up to the next tick, song call or write, so that each change falls on its own sample.
    int block = std::min(count - done, static_cast<int>(std::ceil(samples_to_tick_)));
    if (!chip_events_.empty())
      block =
          static_cast<int>(std::min<std::int64_t>(block, chip_events_.front().sample - position_));
    block = std::max(block, 1);
    bool fm = playing_ || chip_written_;
    if (fm) {
      fm_block_.resize(static_cast<std::size_t>(block) * 2);
      opl_->update(fm_block_.data(), block);
    }
    float fm_gain = kFmGain * static_cast<float>(kMusicFadeSteps - fade_step_) / kMusicFadeSteps;
    for (int i = 0; i < block; ++i) {
      float mixed = NextSpeakerSample() * kSpeakerAmplitude;
      mixed += card_output_(fm ? fm_block_[2 * i] : 0.0f) * fm_gain;
      out[done + i] = static_cast<std::int16_t>(std::clamp(mixed, -32768.0f, 32767.0f));
      ++position_;
    }
    done += block;
    samples_to_tick_ -= block;
  }
  if (tap_) {
    // Samples the tap asked for that were made before it came are silence, a second at most.
    static const std::vector<std::int16_t> kSilence(kOplRateHz);
    if (tap_from_ < start) {
      const std::int64_t gap = std::min<std::int64_t>(start - tap_from_, kOplRateHz);
      tap_(std::span(kSilence.data(), static_cast<std::size_t>(gap)));
      tap_from_ = start;
    }
    if (tap_from_ < position_) {
      tap_(std::span(out + (tap_from_ - start), static_cast<std::size_t>(position_ - tap_from_)));
      tap_from_ = position_;
    }
  }
}

}  // namespace host
