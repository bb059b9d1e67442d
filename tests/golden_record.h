// The golden record of a tour (tests/golden/NAME.golden for the script tests/golden/NAME.txt), as
// every test that holds a run to it reads it: named values, one a line (frames run, how the run
// ended, file:NAME with the hash of a file the tour writes: a screenshot's pixels, the bytes of any
// other), then the hash of every frame's dump in order, a run of N identical frames as "HASH x N".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/render.h"

namespace test {

struct GoldenRecord {
  std::map<std::string, std::string> values;
  std::vector<std::string> frames;  // one hash per frame, runs spread out

  std::string Text() const;
  static GoldenRecord Parse(const std::string& text);
};

std::filesystem::path GoldenDir();
// The tours: every script in tests/golden, by name.
std::vector<std::string> GoldenTours();
GoldenRecord ReadGoldenRecord(const std::string& tour);

// The hashes a record keeps, as 16 hex digits: of bytes, and of a screenshot's pixels (FNV-1a over
// the red, green and blue bytes of each pixel, row by row), so that two PNG encoders of the same
// picture agree.
std::string Hex(std::uint64_t hash);
std::string HashHex(std::string_view bytes);
std::string PixelHash(std::span<const pc::Pixel> pixels);
// The pixel hash of a PNG file; empty when it cannot be read.
std::string PngPixelHash(const std::filesystem::path& path);

}  // namespace test
