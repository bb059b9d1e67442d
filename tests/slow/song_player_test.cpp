// The group's written module as players play it: another HSC player (adplay) for the length the
// order list gives, and the song meter for the arrangement's levels. Each renders the whole song,
// seconds of work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/song_layout.h"

namespace {

using namespace test::song;
using test::BuildFile;
using test::Slurp;
using test::TempPath;

// The length of a PCM WAV file's sound, from its format and data chunks.
double WavSeconds(const std::string& wav) {
  auto le = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | std::uint8_t(wav[at + i]);
    return value;
  };
  std::uint32_t byte_rate = 0;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::string id = wav.substr(at, 4);
    std::uint32_t size = le(at + 4, 4);
    if (id == "fmt ") byte_rate = le(at + 16, 4);
    if (id == "data" && byte_rate != 0) {
      // Writers that stream leave the size open; the rest of the file is the data then.
      std::size_t data = std::min<std::size_t>(size, wav.size() - at - 8);
      return static_cast<double>(data) / byte_rate;
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

// The level of every order position, as song_meter measures the song the program plays.
std::vector<double> PositionLevels(const std::string& options = "") {
  std::string out = TempPath(".txt");
  std::string command =
      BuildFile("song_meter") + " " + BuildFile("zem.hsc") + " " + options + " >" + out + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command << ": " << Slurp(out);
  std::vector<double> levels;
  std::istringstream table(Slurp(out));
  std::string line;
  while (std::getline(table, line)) {
    int position = 0, pattern = 0;
    double db = 0;
    if (std::sscanf(line.c_str(), "%d %d %lf", &position, &pattern, &db) == 3 &&
        position == static_cast<int>(levels.size()))
      levels.push_back(db);
  }
  std::remove(out.c_str());
  return levels;
}

double Energy(const std::vector<double>& levels, int first, int last) {
  double sum = 0;
  for (int p = first; p <= last; ++p) sum += std::pow(10.0, levels[p] / 10.0);
  return 10.0 * std::log10(sum / (last - first + 1));
}

// The arrangement breathes: each bridge steps back under the verse before it, each chorus stands
// at least 2 dB over its verse, and the second chorus, though it plays the same patterns, is not
// the first again: it stands 2 dB over it above the bass too, with its harmony on another patch.
// The meter measures what the card puts out, without DC, so an offset never counts as loudness.
TEST(SongModule, EachChorusLiftsOverItsVerseAndTheSecondIsNotTheFirst) {
  std::vector<double> levels = PositionLevels();
  ASSERT_EQ(levels.size(), static_cast<std::size_t>(kPositions));
  // Positions 2-5 and 14-17 are the verses, 6-7 and 18-19 the bridges, 8-11 and 20-23 the
  // choruses.
  EXPECT_GE(Energy(levels, 2, 5) - Energy(levels, 6, 7), 2.0);
  EXPECT_GE(Energy(levels, 14, 17) - Energy(levels, 18, 19), 2.0);
  EXPECT_GE(Energy(levels, 8, 11) - Energy(levels, 2, 5), 2.0);
  EXPECT_GE(Energy(levels, 20, 23) - Energy(levels, 14, 17), 2.0);
  EXPECT_GE(Energy(levels, 20, 23) - Energy(levels, 8, 11), 2.0);
  // The lift is in the lead, the harmony and the drums, not in the bass alone.
  std::vector<double> upper = PositionLevels("--above=150");
  ASSERT_EQ(upper.size(), static_cast<std::size_t>(kPositions));
  EXPECT_GE(Energy(upper, 20, 23) - Energy(upper, 8, 11), 2.0);
  std::vector<double> harmony = PositionLevels("--solo=2");
  ASSERT_EQ(harmony.size(), static_cast<std::size_t>(kPositions));
  EXPECT_GT(std::abs(Energy(harmony, 8, 11) - Energy(harmony, 20, 23)), 1.0)
      << "the harmony under the lead sounds the same in both choruses";
}

// The drums carry the verse instead of being buried under it: kick, snare and hihat, each alone,
// within 10 dB of the bass alone.
TEST(SongModule, TheDrumsStandWithinTenDbOfTheBassInTheVerse) {
  const double bass = Energy(PositionLevels("--solo=0"), 2, 5);
  const struct {
    const char* name;
    int channel;
  } drums[] = {{"kick", 6}, {"snare", 7}, {"hihat", 8}};
  for (const auto& drum : drums) {
    std::vector<double> levels = PositionLevels("--solo=" + std::to_string(drum.channel));
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(kPositions)) << drum.name;
    EXPECT_GE(Energy(levels, 2, 5), bass - 10.0) << drum.name;
  }
}

TEST(SongModule, PlaysInAdplayForTheLengthTheOrderListGives) {
  if (std::system("command -v adplay >/dev/null 2>&1") != 0) GTEST_SKIP() << "adplay missing";
  // Every speed effect in the song asks for two ticks a row.
  int ticks_per_row = 2;
  for (int pattern = 0; pattern < kPatterns; ++pattern)
    for (int row = 0; row < kRows; ++row)
      for (int channel = 0; channel < kChannels; ++channel) {
        Cell cell = CellAt(pattern, row, channel);
        if (cell.note != 0x80 && (cell.effect >> 4) == 0xF) {
          ASSERT_EQ((cell.effect & 0x0F) + 1, ticks_per_row) << pattern << " " << row;
        }
      }
  int positions = 0;
  while (Byte(kOrderAt + positions) != 0xFF) ++positions;
  double expected_s = positions * kRows * ticks_per_row / kTicksPerSecond;

  std::string wav = TempPath(".wav");
  std::string command =
      "adplay -q -e nuked -O disk -d " + wav + " -o " + BuildFile("zem.hsc") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  double seconds = WavSeconds(Slurp(wav));
  EXPECT_NEAR(seconds, expected_s, expected_s * 0.02) << "expected about " << expected_s << " s";
  std::remove(wav.c_str());
}

}  // namespace
