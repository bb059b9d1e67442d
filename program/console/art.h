// ANSI art as the program holds it: the strings of a picture, each drawn with AnsiWrite, and with
// AnsiWriteLn where a row of the picture ends (terminal/art.h draws them).
#pragma once

#include <span>
#include <string_view>

namespace console {

struct ArtString {
  std::string_view text;  // code page 437 bytes with escape sequences, at most 255
  bool line_end = false;
};

using Art = std::span<const ArtString>;

}  // namespace console
