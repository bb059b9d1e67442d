// The PC keyboard as the BIOS buffers it: every key the program reads, with its name, the
// character and scan code it puts in the buffer, and the scan code a typed character comes with on
// a US keyboard. The one table the script, the front ends and the forms go by.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

// One entry of the BIOS keyboard buffer. A cursor or function key has character 0.
struct KeyEntry {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
};

struct NamedKey {
  std::string_view name;  // as a script names it
  KeyEntry entry;
};

inline constexpr KeyEntry kKeyEsc{27, 1}, kKeyEnter{13, 28}, kKeyBackspace{8, 14}, kKeyTab{9, 15},
    kKeySpace{32, 57}, kKeyUp{0, 72}, kKeyDown{0, 80}, kKeyLeft{0, 75}, kKeyRight{0, 77},
    kKeyHome{0, 71}, kKeyEnd{0, 79}, kKeyPgUp{0, 73}, kKeyPgDn{0, 81}, kKeyIns{0, 82},
    kKeyDel{0, 83}, kKeyF1{0, 59}, kKeyF2{0, 60}, kKeyF3{0, 61}, kKeyF4{0, 62}, kKeyF5{0, 63},
    kKeyF6{0, 64}, kKeyF7{0, 65}, kKeyF8{0, 66}, kKeyF9{0, 67}, kKeyF10{0, 68}, kKeyF11{0, 133},
    kKeyF12{0, 134};

inline constexpr std::array<NamedKey, 27> kNamedKeys = {{
    {"esc", kKeyEsc},   {"enter", kKeyEnter}, {"backspace", kKeyBackspace},
    {"tab", kKeyTab},   {"space", kKeySpace}, {"up", kKeyUp},
    {"down", kKeyDown}, {"left", kKeyLeft},   {"right", kKeyRight},
    {"home", kKeyHome}, {"end", kKeyEnd},     {"pgup", kKeyPgUp},
    {"pgdn", kKeyPgDn}, {"ins", kKeyIns},     {"del", kKeyDel},
    {"f1", kKeyF1},     {"f2", kKeyF2},       {"f3", kKeyF3},
    {"f4", kKeyF4},     {"f5", kKeyF5},       {"f6", kKeyF6},
    {"f7", kKeyF7},     {"f8", kKeyF8},       {"f9", kKeyF9},
    {"f10", kKeyF10},   {"f11", kKeyF11},     {"f12", kKeyF12},
}};

// The key a name of the table stands for, in any case, or the key that types a single printable
// character.
std::optional<KeyEntry> KeyByName(std::string_view name);
// The BIOS entry a typed code page 437 character makes on a US keyboard's main block; a character
// with no key of its own comes with scan code 0, as typed with Alt and the numeric keypad.
KeyEntry TypedKey(std::uint8_t cp437);
// True for the scan code of a key that types (a character key, Backspace, Tab, Space), false for
// Esc, Enter and the cursor and function keys.
bool IsTypingScan(std::uint8_t scan);

}  // namespace pc
