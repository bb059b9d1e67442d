// Renders the song as the program plays it (AdPlug's HSC player on the Nuked OPL3 core, one
// timer tick every 1/18.2065 s) once through its order list, and measures its loudness: the RMS
// level of every order position and of the sections named on the command line. Channels can be
// muted, to hear and measure one part alone.
//
//   song_meter MODULE.hsc [--wav=OUT.wav] [--mute=0,1,...] [--solo=N] [--above=HZ]
//              [--sections=0:intro,2:verse,...]
//
// A section runs from its first position to the next section's. Levels are dB relative to full
// scale of the chip's 16-bit output, measured after the card's output stage as the program plays
// it, so DC is never counted as sound. --above=HZ measures only what lies above HZ (a
// second-order high-pass), to tell a lift in the lead and the drums from one in the bass; the WAV
// stays the whole mix.

#include <adplug/hsc.h>
#include <adplug/nemuopl.h>
#include <binstr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontends/host/sound.h"

namespace {

constexpr int kRateHz = host::kOplRateHz;
constexpr double kTimerTickHz = host::kTimerTickHz;
constexpr int kChannels = 9;
constexpr std::size_t kOrderAt = 128 * 12, kOrderBytes = 51;

// Passes the player's writes on, but never lets a muted channel's key go down.
class MutingOpl : public Copl {
 public:
  MutingOpl(CNemuopl& chip, std::set<int> muted) : chip_(chip), muted_(std::move(muted)) {}
  void write(int reg, int val) override {
    if (reg >= 0xB0 && reg <= 0xB8 && muted_.count(reg - 0xB0)) val &= ~0x20;
    chip_.write(reg, val);
  }
  void init() override { chip_.init(); }

 private:
  CNemuopl& chip_;
  std::set<int> muted_;
};

class MemoryProvider : public CFileProvider {
 public:
  explicit MemoryProvider(std::string bytes) : bytes_(std::move(bytes)) {}
  binistream* open(std::string) const override {
    auto* stream = new binisstream(const_cast<char*>(bytes_.data()), bytes_.size());
    stream->setFlag(binio::BigEndian, false);
    return stream;
  }
  void close(binistream* stream) const override { delete stream; }

 private:
  std::string bytes_;
};

void PutLe(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  PutLe(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, kRateHz, 4);
  PutLe(out, kRateHz * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out.write("data", 4);
  PutLe(out, data_bytes, 4);
  for (std::int16_t s : samples) PutLe(out, static_cast<std::uint16_t>(s), 2);
  return static_cast<bool>(out);
}

double Decibels(double sum_of_squares, std::size_t count) {
  if (count == 0 || sum_of_squares <= 0) return -120.0;
  return 10.0 * std::log10(sum_of_squares / count / (32768.0 * 32768.0));
}

std::set<int> ParseChannels(const std::string& list) {
  std::set<int> channels;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) channels.insert(std::stoi(item));
  return channels;
}

// The layout the program's song has: the instrument bank, the order list, whole patterns, and an
// order list that names only patterns there are (no jumps) up to its end mark. The player trusts
// its module; a file of something else would send it reading past its patterns.
bool PlainModule(const std::string& module) {
  constexpr std::size_t kPatternsAt = kOrderAt + kOrderBytes, kPatternBytes = 64 * 9 * 2;
  if (module.size() <= kPatternsAt || (module.size() - kPatternsAt) % kPatternBytes != 0)
    return false;
  const std::size_t patterns = (module.size() - kPatternsAt) / kPatternBytes;
  for (std::size_t at = 0; at < kOrderBytes; ++at) {
    auto pattern = static_cast<unsigned char>(module[kOrderAt + at]);
    if (pattern == 0xFF) return at > 0;
    if (pattern >= patterns) return false;
  }
  return false;
}

// A Butterworth high-pass (the audio cookbook's biquad), for --above.
class HighPass {
 public:
  explicit HighPass(double corner_hz) {
    const double w = 2.0 * 3.14159265358979 * corner_hz / kRateHz;
    const double alpha = std::sin(w) / std::sqrt(2.0), a0 = 1.0 + alpha;
    b0_ = (1.0 + std::cos(w)) / 2.0 / a0;
    b1_ = -(1.0 + std::cos(w)) / a0;
    b2_ = b0_;
    a1_ = -2.0 * std::cos(w) / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: song_meter MODULE.hsc [--wav=OUT.wav] [--mute=0,1,...] [--solo=N] "
                 "[--above=HZ] [--sections=0:intro,2:verse,...]\n");
    return 2;
  }
  std::string wav_path;
  std::set<int> muted;
  double above_hz = 0;
  std::map<int, std::string> sections;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    try {
      if (StartsWith(arg, "--wav=")) {
        wav_path = arg.substr(6);
      } else if (StartsWith(arg, "--mute=")) {
        muted = ParseChannels(arg.substr(7));
      } else if (StartsWith(arg, "--solo=")) {
        int solo = std::stoi(arg.substr(7));
        for (int c = 0; c < kChannels; ++c)
          if (c != solo) muted.insert(c);
      } else if (StartsWith(arg, "--above=")) {
        above_hz = std::stod(arg.substr(8));
        if (!(above_hz > 0 && above_hz < kRateHz / 2)) throw std::invalid_argument(arg);
      } else if (StartsWith(arg, "--sections=")) {
        std::istringstream in(arg.substr(11));
        std::string item;
        while (std::getline(in, item, ',')) {
          std::size_t colon = item.find(':');
          sections[std::stoi(item.substr(0, colon))] = item.substr(colon + 1);
        }
      } else {
        std::fprintf(stderr, "song_meter: unknown option %s\n", arg.c_str());
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "song_meter: bad value in %s\n", arg.c_str());
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "song_meter: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string module(std::istreambuf_iterator<char>(in), {});
  if (!PlainModule(module)) {
    std::fprintf(stderr, "song_meter: %s is not an HSC module of whole patterns\n", argv[1]);
    return 1;
  }
  MemoryProvider provider(module);
  CNemuopl chip(kRateHz);
  MutingOpl opl(chip, muted);
  ChscPlayer player(&opl);
  if (!player.load("song.hsc", provider)) {
    std::fprintf(stderr, "song_meter: %s is not an HSC module the player takes\n", argv[1]);
    return 1;
  }
  player.rewind(0);

  std::vector<std::int16_t> samples;
  std::vector<short> block;
  host::CardOutput card_output;
  HighPass band(above_hz > 0 ? above_hz : 1.0);
  std::map<int, std::pair<double, std::size_t>> per_position;  // sum of squares, samples
  double samples_to_tick = 0;
  int position = 0;
  while (true) {
    if (samples_to_tick <= 0) {
      position = static_cast<int>(player.getorder());
      if (static_cast<unsigned char>(module[kOrderAt + position]) == 0xFF) break;
      if (!player.update()) break;  // back at the first position: once through is done
      samples_to_tick += kRateHz / kTimerTickHz;
    }
    int count = std::max(1, static_cast<int>(std::ceil(samples_to_tick)));
    block.resize(static_cast<std::size_t>(count) * 2);
    chip.update(block.data(), count);
    auto& [sum, n] = per_position[position];
    for (int i = 0; i < count; ++i) {
      // The program's own output stage and headroom, so that levels and the file are what it
      // plays.
      float heard = card_output(block[2 * static_cast<std::size_t>(i)]) * host::kFmGain;
      auto s = static_cast<std::int16_t>(std::clamp(heard, -32768.0f, 32767.0f));
      samples.push_back(s);
      double measured = above_hz > 0 ? band(s) : s;
      sum += measured * measured;
    }
    n += static_cast<std::size_t>(count);
    samples_to_tick -= count;
  }

  std::printf("%.1f s once through\n", static_cast<double>(samples.size()) / kRateHz);
  std::printf("position pattern   dB\n");
  for (const auto& [pos, level] : per_position)
    std::printf("%8d %7d %6.1f\n", pos, static_cast<unsigned char>(module[kOrderAt + pos]),
                Decibels(level.first, level.second));
  if (!sections.empty()) {
    std::printf("section        dB\n");
    for (auto it = sections.begin(); it != sections.end(); ++it) {
      auto next = std::next(it);
      int end = next == sections.end() ? 1 << 20 : next->first;
      double sum = 0;
      std::size_t n = 0;
      for (const auto& [pos, level] : per_position)
        if (pos >= it->first && pos < end) {
          sum += level.first;
          n += level.second;
        }
      std::printf("%-10s %6.1f\n", it->second.c_str(), Decibels(sum, n));
    }
  }
  if (!wav_path.empty() && !WriteWav(wav_path, samples)) {
    std::fprintf(stderr, "song_meter: cannot write %s\n", wav_path.c_str());
    return 1;
  }
  return 0;
}
