// The ANSI/Avatar terminal: text with ANSI escape sequences, Avatar codes and ANSI music, fed one
// character at a time. One interpreter for the whole run; a sequence may be split across writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

enum class AnsiStateKind : std::uint8_t {
  Ground = 0,
  Escape = 1,
  CsiParams = 2,
  RepeatChar = 5,
  RepeatCount = 6,
  AvatarPrefix = 7,
  AvatarAttr = 8,
  AvatarRow = 9,
  AvatarColumn = 10,
  AvatarArgs = 11,
  MusicFirst = 12,
  MusicBody = 13,
};

void AnsiPutChar(std::uint8_t ch);
void AnsiWrite(std::string_view text);    // at most 255 characters are taken, as from a ShortString
void AnsiWriteLn(std::string_view text);  // the text, then 13 and 10 through the interpreter
void AnsiReset();

// When off, collected music is thrown away instead of played. Nothing in the program turns it off.
void SetAnsiMusicEnabled(bool on);

// For tests and tools: the interpreter's state as it stands.
AnsiStateKind AnsiState();
std::uint8_t AnsiAttr();
bool AnsiInsertMode();

}  // namespace terminal
