#include "terminal/art.h"

#include "terminal/ansi.h"

namespace terminal {

void DrawArt(console::Art art) {
  for (const console::ArtString& s : art) {
    if (s.line_end) {
      AnsiWriteLn(s.text);
    } else {
      AnsiWrite(s.text);
    }
  }
}

}  // namespace terminal
