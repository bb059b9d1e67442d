// Where the parts of the group's song lie in its HSC-Tracker module, for the tests that read it:
// the instrument bank, the order list and the patterns.
#pragma once

#include <cstdint>

#include "program/console/song.h"

namespace test::song {

inline constexpr int kInstrumentBytes = 12;
inline constexpr int kInstruments = 128;
inline constexpr int kOrderAt = kInstruments * kInstrumentBytes;  // 1536
inline constexpr int kOrderBytes = 51;
inline constexpr int kPatternsAt = kOrderAt + kOrderBytes;  // 1587
inline constexpr int kPatterns = 13;
inline constexpr int kRows = 64;
inline constexpr int kChannels = 9;
inline constexpr int kPatternBytes = kRows * kChannels * 2;
inline constexpr int kPositions = 26;
inline constexpr double kTicksPerSecond = 18.2;

inline std::uint8_t Byte(int at) {
  return console::SongData[at];
}

struct Cell {
  std::uint8_t note = 0;
  std::uint8_t effect = 0;
};

inline Cell CellAt(int pattern, int row, int channel) {
  int at = kPatternsAt + pattern * kPatternBytes + (row * kChannels + channel) * 2;
  return {Byte(at), Byte(at + 1)};
}

}  // namespace test::song
