// The machine's state as plain text, as a script's dump writes it: the characters of the 25 rows
// as UTF-8, their attributes in hex, the cursor, the colour table and the frame number.
#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

std::string DumpText(const pc::Machine& machine);

// What DOS leaves on the screen when the program has ended: the rows above the cursor, as UTF-8
// lines without their trailing blanks.
std::string ScreenAsDosLeftIt(const pc::Machine& machine);

}  // namespace host
