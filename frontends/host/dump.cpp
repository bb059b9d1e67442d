#include "frontends/host/dump.h"

#include "pc/cp437.h"

namespace host {

namespace {

// All of a dump but its frame number.
std::string PictureText(const pc::Machine& machine) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const pc::VideoState& video = machine.Video();
  std::string out;
  for (int row = 0; row < pc::kRows; ++row) {
    for (int column = 0; column < pc::kColumns; ++column)
      out += pc::Cp437ToUtf8(video.text[2 * (row * pc::kColumns + column)]);
    out += '\n';
  }
  out += '\n';
  for (int row = 0; row < pc::kRows; ++row) {
    for (int column = 0; column < pc::kColumns; ++column) {
      std::uint8_t attr = video.text[2 * (row * pc::kColumns + column) + 1];
      out += kHex[attr >> 4];
      out += kHex[attr & 15];
    }
    out += '\n';
  }
  out += '\n';
  out += "cursor " + std::to_string(video.cursor_column + 1) + " " +
         std::to_string(video.cursor_row + 1) + (video.CursorHidden() ? " hidden\n" : " shown\n");
  out += "dac ";
  for (const auto& entry : video.dac)
    for (std::uint8_t c : entry) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  out += "\n";
  return out;
}

}  // namespace

std::string DumpText(const pc::Machine& machine) {
  return PictureText(machine) + "frame " + std::to_string(machine.FrameCount()) + "\n";
}

std::uint64_t FrameHash(const pc::Machine& machine) {
  return Fnv1a64(PictureText(machine));
}

std::string ScreenAsDosLeftIt(const pc::Machine& machine) {
  const pc::VideoState& video = machine.Video();
  std::string out;
  for (int row = 0; row < video.cursor_row; ++row) {
    std::string line;
    for (int column = 0; column < pc::kColumns; ++column)
      line += pc::Cp437ToUtf8(video.text[2 * (row * pc::kColumns + column)]);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037u;
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}

}  // namespace host
