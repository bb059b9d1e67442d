#include "shell/art.h"

#include "terminal/ansi.h"

namespace shell {

void DrawArt(Art art) {
  for (const ArtString& s : art) {
    if (s.line_end) {
      terminal::AnsiWriteLn(s.text);
    } else {
      terminal::AnsiWrite(s.text);
    }
  }
}

}  // namespace shell
