/*
 * Turns a run's record into text and back, and computes the hashes kept in it. Text writes the
 * named values first, then the frame hashes with repeats folded; Parse unfolds them, so frames
 * holds one entry per frame again. Hashes leave Hex at one fixed width, and Parse relies on that
 * width to tell a frame line from a named value.
 */
#include "tests/golden_record.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "frontends/host/dump.h"
#include "tests/child_process.h"

namespace test {

namespace fs = std::filesystem;

std::string GoldenRecord::Text() const {
  std::ostringstream out;
  for (const auto& [name, value] : values) out << name << " " << value << "\n";
  // Frames A, A, B come out as "A x 2" and "B". The run is at least 1, so f moves on each time
  // round.
  for (std::size_t f = 0; f < frames.size();) {
    std::size_t run = 1;
    while (f + run < frames.size() && frames[f + run] == frames[f]) ++run;
    out << frames[f];
    if (run > 1) out << " x " << run;
    out << "\n";
    f += run;
  }
  return out.str();
}

GoldenRecord GoldenRecord::Parse(const std::string& text) {
  static const std::regex kFrames(R"(([0-9a-f]{16})(?: x ([0-9]+))?)");
  GoldenRecord record;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kFrames)) {
      const std::size_t run = match[2].matched ? std::stoul(match[2].str()) : 1;
      record.frames.insert(record.frames.end(), run, match[1].str());
      continue;
    }
    // Splits at the first space only: a value may hold spaces, a name may not. A line without a
    // space is dropped.
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) record.values[line.substr(0, space)] = line.substr(space + 1);
  }
  return record;
}

fs::path GoldenDir() {
  return fs::path(ZEM_SOURCE_DIR) / "tests" / "golden";
}

std::vector<std::string> GoldenTours() {
  std::vector<std::string> tours;
  for (const auto& entry : fs::directory_iterator(GoldenDir()))
    if (entry.path().extension() == ".txt") tours.push_back(entry.path().stem().string());
  // Directory order is unspecified, so sorting keeps the list stable.
  std::sort(tours.begin(), tours.end());
  return tours;
}

GoldenRecord ReadGoldenRecord(const std::string& tour) {
  return GoldenRecord::Parse(Slurp(GoldenDir() / (tour + ".golden")));
}

std::string Hex(std::uint64_t hash) {
  // Sixteen digits and the closing null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string HashHex(std::string_view bytes) {
  return Hex(host::Fnv1a64(bytes));
}

std::string PixelHash(std::span<const pc::Pixel> pixels) {
  std::string rgb;
  rgb.reserve(pixels.size() * 3);
  for (pc::Pixel p : pixels) {
    // A pixel of 0x123456 gives the bytes 12, 34, 56, the same order PNG_FORMAT_RGB gives in
    // PngPixelHash.
    rgb += static_cast<char>(p >> 16 & 0xFF);
    rgb += static_cast<char>(p >> 8 & 0xFF);
    rgb += static_cast<char>(p & 0xFF);
  }
  return HashHex(rgb);
}

std::string PngPixelHash(const fs::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return {};
  png.format = PNG_FORMAT_RGB;
  std::string rgb(PNG_IMAGE_SIZE(png), '\0');
  if (png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  return HashHex(rgb);
}

}  // namespace test
