#include "pc/cp437.h"

#include <map>

namespace pc {

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  static const std::map<char32_t, std::uint8_t> kCodes = [] {
    std::map<char32_t, std::uint8_t> codes;
    for (int c = 255; c >= 1; --c) codes[kCp437ToUnicode[c]] = static_cast<std::uint8_t>(c);
    for (int c = 0x20; c < 0x7F; ++c) codes[c] = static_cast<std::uint8_t>(c);
    return codes;
  }();
  if (auto found = kCodes.find(character); found != kCodes.end()) return found->second;
  return std::nullopt;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i)
      cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (std::optional<std::uint8_t> code = UnicodeToCp437(cp)) out += static_cast<char>(*code);
  }
  return out;
}

std::string Cp437ToUtf8(std::uint8_t ch) {
  std::string out;
  AppendUtf8(kCp437ToUnicode[ch], out);
  return out;
}

}  // namespace pc
