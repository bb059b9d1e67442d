#include "pc/keys.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pc {

namespace {

// Scan codes of the US keyboard's main block, for the characters a typist makes there (shifted
// characters share their key's code).
std::uint8_t UsScanCode(std::uint8_t ch) {
  static constexpr const char* kRows[] = {
      "1234567890-=",  // 2-13
      "qwertyuiop[]",  // 16-27
      "asdfghjkl;'`",  // 30-41
      "\\zxcvbnm,./",  // 43-53
  };
  static constexpr const char* kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                             "|ZXCVBNM<>?"};
  static constexpr std::uint8_t kFirst[] = {2, 16, 30, 43};
  if (ch == ' ') return kKeySpace.scan;
  for (int r = 0; r < 4; ++r) {
    if (const char* at = std::strchr(kRows[r], ch); at != nullptr && ch != 0)
      return static_cast<std::uint8_t>(kFirst[r] + (at - kRows[r]));
    if (const char* at = std::strchr(kShifted[r], ch); at != nullptr && ch != 0)
      return static_cast<std::uint8_t>(kFirst[r] + (at - kShifted[r]));
  }
  return 0;
}

}  // namespace

std::optional<KeyEntry> KeyByName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const NamedKey& key : kNamedKeys)
    if (key.name == lower) return key.entry;
  // A single character names the key that types it.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F)
    return TypedKey(static_cast<std::uint8_t>(name[0]));
  // F1 to F10 also with leading zeros, as "f05".
  if (lower.size() >= 2 && lower[0] == 'f' &&
      lower.find_first_not_of("0123456789", 1) == std::string::npos) {
    int number = 0;
    for (std::size_t i = 1; i < lower.size() && number <= 10; ++i)
      number = number * 10 + (lower[i] - '0');
    if (number >= 1 && number <= 10)
      return KeyEntry{0, static_cast<std::uint8_t>(kKeyF1.scan + number - 1)};
  }
  return std::nullopt;
}

KeyEntry TypedKey(std::uint8_t cp437) {
  return KeyEntry{cp437, UsScanCode(cp437)};
}

bool IsTypingScan(std::uint8_t scan) {
  if (scan == kKeyEsc.scan || scan == kKeyEnter.scan) return false;
  for (const NamedKey& key : kNamedKeys)
    if (key.entry.character == 0 && key.entry.scan == scan) return false;
  return true;
}

}  // namespace pc
