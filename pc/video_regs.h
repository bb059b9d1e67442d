// The register block of a video BIOS call (interrupt 10h).
#pragma once

#include <cstdint>

namespace pc {

// The 8-bit register halves the video BIOS takes and returns; table stands in for ES:BP.
struct VideoRegs {
  std::uint8_t al = 0, ah = 0, bl = 0, bh = 0, cl = 0, ch = 0, dl = 0, dh = 0;
  const std::uint8_t* table = nullptr;
};

}  // namespace pc
