// The adapter's own 8x16 font, code page 437, taken at build time from Debian's VGA console font.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

extern const std::array<std::uint8_t, 4096> kAdapterFont;

}  // namespace pc
