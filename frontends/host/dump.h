// The machine's state as plain text, as a script's dump writes it: the characters of the 25 rows
// as UTF-8, their attributes in hex, the cursor, the colour table and the frame number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace host {

std::string DumpText(const pc::Machine& machine);

// The 64-bit FNV-1a hash the golden record keeps of a file.
std::uint64_t Fnv1a64(std::string_view bytes);
// The hash the golden record keeps of a frame: of its dump but for the frame number, so that the
// frames of a picture that stands are one run of the same hash.
std::uint64_t FrameHash(const pc::Machine& machine);

// What DOS leaves on the screen when the program has ended: the rows above the cursor, as UTF-8
// lines without their trailing blanks.
std::string ScreenAsDosLeftIt(const pc::Machine& machine);

}  // namespace host
