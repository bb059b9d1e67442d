// Pictures drawn through the terminal, string by string as they are held.
#pragma once

#include "program/console/art.h"

namespace ansi {

// Sends every string of the picture through the terminal: AnsiWrite, and AnsiWriteLn where a row
// ends.
void DrawArt(console::Art art);

}  // namespace ansi
