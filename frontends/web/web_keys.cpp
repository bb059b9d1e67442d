#include "frontends/web/web_keys.h"

#include <algorithm>
#include <string>
#include <utility>

#include "pc/cp437.h"

namespace web {

namespace {

// The keypad's keys say ArrowUp and so on while NumLock is off, and their digits otherwise, so
// they need no table of their own. The short names are older browsers' spellings.
constexpr std::pair<std::string_view, pc::KeyEntry> kNamed[] = {
    {"Escape", pc::kKeyEsc},    {"Esc", pc::kKeyEsc},
    {"Enter", pc::kKeyEnter},   {"Backspace", pc::kKeyBackspace},
    {"Tab", pc::kKeyTab},       {"ArrowUp", pc::kKeyUp},
    {"Up", pc::kKeyUp},         {"ArrowDown", pc::kKeyDown},
    {"Down", pc::kKeyDown},     {"ArrowLeft", pc::kKeyLeft},
    {"Left", pc::kKeyLeft},     {"ArrowRight", pc::kKeyRight},
    {"Right", pc::kKeyRight},   {"Home", pc::kKeyHome},
    {"End", pc::kKeyEnd},       {"PageUp", pc::kKeyPgUp},
    {"PageDown", pc::kKeyPgDn}, {"Insert", pc::kKeyIns},
    {"Delete", pc::kKeyDel},    {"Del", pc::kKeyDel},
    {"F1", pc::kKeyF1},         {"F2", pc::kKeyF2},
    {"F3", pc::kKeyF3},         {"F4", pc::kKeyF4},
    {"F5", pc::kKeyF5},         {"F6", pc::kKeyF6},
    {"F7", pc::kKeyF7},         {"F8", pc::kKeyF8},
    {"F9", pc::kKeyF9},         {"F10", pc::kKeyF10},
    {"F11", pc::kKeyF11},       {"F12", pc::kKeyF12},
};

// A UTF-8 text of one code point.
bool OneCharacter(std::string_view text) {
  const auto leading = std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  return leading == 1 && (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80;
}

}  // namespace

std::optional<pc::KeyEntry> WebKey(std::string_view name) {
  for (const auto& [key_name, entry] : kNamed)
    if (key_name == name) return entry;
  if (name.empty() || !OneCharacter(name)) return std::nullopt;
  const std::string code = pc::Utf8ToCp437(name);
  if (code.size() != 1) return std::nullopt;
  return pc::TypedKey(static_cast<std::uint8_t>(code[0]));
}

}  // namespace web
