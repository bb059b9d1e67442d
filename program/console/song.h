// The group's song, "Low Entropy" by Moth: an HSC-Tracker module compiled at build time from the
// score in assets/song.txt. The player reads it in place for the whole run.
//
// Layout: 128 instruments of 12 bytes (00 to 10 defined, the rest zero), an order list of 51
// bytes (26 positions playing patterns 00 to 12, then the end mark FFh, then FFh filler), and 13
// patterns of 64 rows x 9 channels x 2 bytes (note, effect).
#pragma once

#include <array>
#include <cstdint>

namespace console {

extern const std::array<std::uint8_t, 16563> SongData;

}  // namespace console
