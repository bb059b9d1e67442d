// What a user may set of the machine, from text, whichever front end takes it (a command line, a
// web page's address): the DOS date and time at power-on and the adapter the video BIOS reports.
#pragma once

#include <optional>
#include <string_view>

#include "pc/machine.h"

namespace host {

// YYYY-MM-DDTHH:MM:SS, a date DOS can hold (1980 to 2099) that the calendar has.
std::optional<pc::DosDateTime> ParseDosClock(std::string_view text);

// vga, vga-mono, mcga, ega, ega-mono, cga, mda.
std::optional<pc::Adapter> AdapterByName(std::string_view name);

}  // namespace host
