/*
 * Feeds a picture's strings, in order, to the one interpreter of the run.
 */
#include "program/ansi/art.h"

#include "program/ansi/ansi.h"

namespace ansi {

void DrawArt(console::Art art) {
  for (const console::ArtString& s : art) {
    if (s.line_end) {
      AnsiWriteLn(s.text);
    } else {
      AnsiWrite(s.text);
    }
  }
}

}  // namespace ansi
