#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontends/host/sound.h"

namespace {

using host::Sound;

// A module of one pattern: a held C on channel 0 with a plain sine instrument.
std::vector<std::uint8_t> OneNoteModule() {
  std::vector<std::uint8_t> module(1587 + 1152, 0);
  std::uint8_t sine[12] = {0x01, 0x01, 0x00, 0x3F, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0, 0, 0};
  std::copy(std::begin(sine), std::end(sine), module.begin());
  module[1536] = 0;
  module[1537] = 0xFF;
  module[1587] = 1 + 12 * 4;  // row 0, channel 0: C of octave 4
  return module;
}

std::vector<std::int16_t> Render(Sound& sound, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * host::kOplRateHz));
  sound.Render(out.data(), static_cast<int>(out.size()));
  return out;
}

int Peak(const std::vector<std::int16_t>& samples, std::size_t from = 0,
         std::size_t to = SIZE_MAX) {
  int peak = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return peak;
}

TEST(Sound, SongIsSilentUntilStartedAndStopsAtOnce) {
  std::vector<std::uint8_t> module = OneNoteModule();
  Sound sound;
  ASSERT_TRUE(sound.SetSong(module));
  EXPECT_EQ(Peak(Render(sound, 0.5)), 0);
  sound.StartSong();
  EXPECT_GT(Peak(Render(sound, 0.5)), 1000);
  EXPECT_TRUE(sound.SongPlaying());
  sound.StopSong();
  EXPECT_EQ(Peak(Render(sound, 0.1)), 0);
  EXPECT_FALSE(sound.SongPlaying());
}

TEST(Sound, FadeTakesSixtyThreeTicksToSilence) {
  std::vector<std::uint8_t> module = OneNoteModule();
  Sound sound;
  ASSERT_TRUE(sound.SetSong(module));
  sound.StartSong();
  Render(sound, 0.3);
  int before = Peak(Render(sound, 0.2));
  sound.FadeSong();
  // 62 ticks in: one step from silence, and quieter than before.
  std::vector<std::int16_t> faded = Render(sound, 62 / host::kTimerTickHz);
  EXPECT_LT(sound.FadeStep(), 63);
  EXPECT_GE(sound.FadeStep(), 61);
  EXPECT_LT(Peak(faded, faded.size() - 2000), before / 20);
  Render(sound, 3 / host::kTimerTickHz);
  EXPECT_EQ(sound.FadeStep(), 63);
  EXPECT_EQ(Peak(Render(sound, 0.2)), 0);
  EXPECT_TRUE(sound.SongPlaying());  // the fade silences, it does not stop
}

// A tone programmed into the chip through its ports while the stream lags behind the machine, as
// headless and the audio callback both make it: silence up to the sample of the writes' time, the
// tone from there on, with no song playing.
TEST(Sound, AWriteToTheChipIsHeardFromTheSampleOfItsTime) {
  Sound sound;
  const pc::Dots at = pc::kDotClockHz / 4;
  const std::pair<std::uint8_t, std::uint8_t> tone[] = {
      {0x20, 0x01}, {0x23, 0x01},  // both operators at the note's own frequency
      {0x40, 0x3F}, {0x43, 0x00},  // the modulator silent, the carrier at full level
      {0x60, 0xF0}, {0x63, 0xF0},  // the fastest attack
      {0xA0, 0x98}, {0xB0, 0x31},  // about 440 Hz, key on
  };
  for (const auto& [reg, value] : tone) sound.WriteFm(at, reg, value);
  const std::vector<std::int16_t> out = Render(sound, 0.5);
  const std::size_t sample = static_cast<std::size_t>(sound.SampleAt(at));
  EXPECT_EQ(Peak(out, 0, sample), 0);
  EXPECT_GT(Peak(out, sample, sample + 200), 1000);
}

// The rectified sine stands wholly above zero on the chip; the card's output stage passes the tone
// and not its offset, as the coupling capacitor of the card did.
TEST(Sound, TheCardPassesNoDc) {
  Sound sound;
  const std::pair<std::uint8_t, std::uint8_t> tone[] = {
      {0x01, 0x20},                // waveform select on
      {0x20, 0x01}, {0x23, 0x01},  // both operators at the note's own frequency
      {0x40, 0x3F}, {0x43, 0x00},  // the modulator silent, the carrier at full level
      {0x60, 0xF0}, {0x63, 0xF0},  // the fastest attack
      {0xE3, 0x02},                // the carrier's wave: the absolute sine
      {0xA0, 0x98}, {0xB0, 0x31},  // about 440 Hz, key on
  };
  for (const auto& [reg, value] : tone) sound.WriteFm(0, reg, value);
  const std::vector<std::int16_t> out = Render(sound, 1.0);
  // From a quarter second on, when the stage has settled.
  double sum = 0;
  const std::size_t from = out.size() / 4;
  for (std::size_t i = from; i < out.size(); ++i) sum += out[i];
  const double mean = sum / static_cast<double>(out.size() - from);
  EXPECT_GT(Peak(out, from), 1000);
  EXPECT_LT(std::abs(mean), 30.0) << "the mean of the tone is " << mean;
}

TEST(Sound, ModulesTheHscLoaderRejectsAreRefused) {
  Sound sound;
  std::vector<std::uint8_t> tiny(100, 0);
  EXPECT_FALSE(sound.SetSong(tiny));
  sound.StartSong();
  EXPECT_EQ(Peak(Render(sound, 0.1)), 0);
}

// Where the speaker's tone starts and stops, in samples, by its envelope.
std::vector<std::pair<std::size_t, std::size_t>> ToneSpans(const std::vector<std::int16_t>& s) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::size_t quiet_run = 40;  // longer than half a period of the tones used
  std::size_t start = 0, last_loud = 0;
  bool in_tone = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool loud = std::abs(static_cast<int>(s[i])) > 2000;
    if (loud) {
      if (!in_tone) start = i;
      in_tone = true;
      last_loud = i;
    } else if (in_tone && i - last_loud > quiet_run) {
      spans.push_back({start, last_loud});
      in_tone = false;
    }
  }
  if (in_tone) spans.push_back({start, last_loud});
  return spans;
}

TEST(Sound, SpeakerNotesKeepTheirLengthsAndGaps) {
  Sound sound;
  auto at_ms = [](int ms) { return static_cast<pc::Dots>(ms) * pc::kDotsPerMs; };
  sound.Speaker(at_ms(100), 440);
  sound.Speaker(at_ms(538), 0);
  sound.Speaker(at_ms(569), 880);  // a 31 ms gap
  sound.Speaker(at_ms(788), 0);
  std::vector<std::int16_t> out = Render(sound, 1.0);
  auto spans = ToneSpans(out);
  ASSERT_EQ(spans.size(), 2u);
  auto ms = [](std::size_t samples) { return samples * 1000.0 / host::kOplRateHz; };
  EXPECT_NEAR(ms(spans[0].first), 100, 1.5);
  EXPECT_NEAR(ms(spans[0].second - spans[0].first), 438, 1.5);
  EXPECT_NEAR(ms(spans[1].first - spans[0].second), 31, 1.5);
  EXPECT_NEAR(ms(spans[1].second - spans[1].first), 219, 1.5);
  // The tone's pitch, by its rising zero crossings.
  int crossings = 0;
  for (std::size_t i = spans[0].first + 1; i < spans[0].second; ++i)
    crossings += out[i - 1] < 0 && out[i] >= 0;
  EXPECT_NEAR(crossings / (ms(spans[0].second - spans[0].first) / 1000.0), 440, 3);
}

TEST(Sound, SpeakerAndSongTogetherDoNotClip) {
  std::vector<std::uint8_t> module = OneNoteModule();
  // Every channel loud, all at once.
  for (int channel = 0; channel < 9; ++channel) {
    std::copy(module.begin(), module.begin() + 12, module.begin() + 12 * channel);
    module[1587 + channel * 2] = static_cast<std::uint8_t>(1 + 12 * 3 + channel);
  }
  Sound sound;
  ASSERT_TRUE(sound.SetSong(module));
  sound.StartSong();
  sound.Speaker(0, 1000);
  std::vector<std::int16_t> out = Render(sound, 0.5);
  EXPECT_LT(Peak(out), 32767);
  EXPECT_GT(Peak(out), 8000);
}

TEST(Sound, LateSpeakerChangesWithLatencyLandAheadOfTheStream) {
  Sound sound(60);
  std::vector<std::int16_t> out = Render(sound, 1.0);  // the stream ran ahead of the machine
  sound.Speaker(pc::kDotsPerMs * 100, 500);
  sound.Speaker(pc::kDotsPerMs * 400, 0);
  out = Render(sound, 1.0);
  auto spans = ToneSpans(out);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0].first * 1000.0 / host::kOplRateHz, 60, 2);
  EXPECT_NEAR((spans[0].second - spans[0].first) * 1000.0 / host::kOplRateHz, 300, 2);
}

TEST(Sound, TimerKeepsRealTimeOnADeviceWhoseClockIsOff) {
  // A device that takes 2% fewer samples a second than it should: the ticks come closer together in
  // its samples, so ten seconds of its playing hold ten seconds of the song.
  for (double rate : {1.0, 0.98, 1.03}) {
    Sound sound;
    sound.SetDeviceRate(rate);
    Render(sound, 10.0 * rate);
    EXPECT_NEAR(sound.Ticks(), 10.0 * host::kTimerTickHz, 1.5) << rate;
  }
  Sound wild;
  wild.SetDeviceRate(0.5);  // a measurement that far off is not believed beyond 10%
  Render(wild, 9.0);
  EXPECT_NEAR(wild.Ticks(), 10.0 * host::kTimerTickHz, 1.5);
}

}  // namespace
