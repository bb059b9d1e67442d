/*
 * Makes outside text fit for a one-line message: ShownInMessage walks it character by character,
 * using Utf8Length to tell whole characters from stray bytes, and the option messages quote their
 * argument through it.
 */
#include "frontends/host/message_text.h"

namespace host {

// text must not be empty, as its first byte is read unchecked.
std::size_t Utf8Length(std::string_view text) {
  auto c = static_cast<unsigned char>(text[0]);
  std::size_t length = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  return length;
}

std::string ShownInMessage(std::string_view text, std::size_t max_length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    // The limit is tested between characters, so no character or escape is split and the result
    // may run slightly past max_length.
    if (shown.size() >= max_length) {
      shown += "... (" + std::to_string(text.size()) + " bytes)";
      break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = Utf8Length(text.substr(i));
    // Controls, C1 ones included, would reach the terminal as commands; stray bytes as garbage.
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0 || c1 || c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
      // Only one byte is passed, so the second byte of a C1 control is escaped on its own: C2 85
      // becomes \xc2\x85.
      ++i;
    } else {
      shown.append(text.substr(i, length));
      i += length;
    }
  }
  return shown;
}

std::string UnknownOption(std::string_view option) {
  return "unknown option '" + ShownInMessage(option) + "'";
}

std::string MalformedValue(std::string_view option) {
  return "malformed value in '" + ShownInMessage(option) + "'";
}

std::string GivenTwice(std::string_view name) {
  return "'" + ShownInMessage(name) + "' is given twice";
}

}  // namespace host
