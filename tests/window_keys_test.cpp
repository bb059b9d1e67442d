// The window front end's key table: SDL's keys and typed text as the BIOS entries the program
// reads.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <string>
#include <vector>

#include "frontends/window/window_keys.h"

namespace {

using pc::KeyEntry;
using window::WindowKeyAction;
using Kind = window::WindowKeyAction::Kind;

// One WindowKeyDown call and the answer it must give. The first three integers are passed on in
// the order keycode, scancode, modifiers, while name only labels a failure. The key is compared
// just for rows whose kind is Key, so the {} in other rows expects nothing.
struct KeyDownCase {
  const char* name;
  int keycode;
  int scancode;
  int modifiers;
  bool repeat;
  Kind kind;
  KeyEntry key;
};

// Runs each row through WindowKeyDown on its own, so the order of the rows carries no meaning. A
// wanted entry is {character, scan code}: Enter is {13, 28}, while a cursor key has character 0
// and is known by its scan code alone, as {0, 72} for up.
TEST(WindowKeys, HostKeysBecomeBiosEntries) {
  constexpr Kind K = Kind::Key;
  constexpr Kind N = Kind::Ignored;
  constexpr Kind F = Kind::ToggleFullscreen;
  // Keycode and scancode are separate columns because they can disagree: "keypad 8 as up" pairs
  // SDLK_UP with the keypad's scancode. With KMOD_NUM that same pair must be ignored although
  // SDLK_UP alone gives {0, 72}, so the scancode and NumLock have to outweigh the keycode. Repeat
  // matters by key too: a held cursor key goes on giving entries, but a held Alt+Enter must not
  // toggle the window again.
  const KeyDownCase cases[] = {
      {"esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, false, K, {27, 1}},
      {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false, K, {13, 28}},
      {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, false, K, {13, 28}},
      {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, false, K, {8, 14}},
      {"tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, false, K, {9, 15}},
      {"up", SDLK_UP, SDL_SCANCODE_UP, 0, false, K, {0, 72}},
      {"down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, false, K, {0, 80}},
      {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, false, K, {0, 75}},
      {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false, K, {0, 77}},
      {"home", SDLK_HOME, SDL_SCANCODE_HOME, 0, false, K, {0, 71}},
      {"end", SDLK_END, SDL_SCANCODE_END, 0, false, K, {0, 79}},
      {"pgup", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, false, K, {0, 73}},
      {"pgdn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, false, K, {0, 81}},
      {"ins", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, false, K, {0, 82}},
      {"del", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, false, K, {0, 83}},
      {"f1", SDLK_F1, SDL_SCANCODE_F1, 0, false, K, {0, 59}},
      {"f5", SDLK_F5, SDL_SCANCODE_F5, 0, false, K, {0, 63}},
      {"f10", SDLK_F10, SDL_SCANCODE_F10, 0, false, K, {0, 68}},
      {"f11", SDLK_F11, SDL_SCANCODE_F11, 0, false, K, {0, 133}},
      {"f12", SDLK_F12, SDL_SCANCODE_F12, 0, false, K, {0, 134}},
      {"held down repeats", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, true, K, {0, 80}},
      {"shifted up is up", SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT, false, K, {0, 72}},
      // The keypad's digits as cursor keys with NumLock off, whatever keycode the host gives.
      {"keypad 8", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, false, K, {0, 72}},
      {"keypad 2", SDLK_KP_2, SDL_SCANCODE_KP_2, 0, false, K, {0, 80}},
      {"keypad 4", SDLK_KP_4, SDL_SCANCODE_KP_4, 0, false, K, {0, 75}},
      {"keypad 6", SDLK_KP_6, SDL_SCANCODE_KP_6, 0, false, K, {0, 77}},
      {"keypad 7", SDLK_KP_7, SDL_SCANCODE_KP_7, 0, false, K, {0, 71}},
      {"keypad 1", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, false, K, {0, 79}},
      {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, 0, false, K, {0, 73}},
      {"keypad 3", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, false, K, {0, 81}},
      {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, false, K, {0, 82}},
      {"keypad .", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, false, K, {0, 83}},
      {"keypad 8 as up", SDLK_UP, SDL_SCANCODE_KP_8, 0, false, K, {0, 72}},
      {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, false, N, {}},
      // With NumLock on they are digits, typed from the text that follows.
      {"keypad 8 numlock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, false, N, {}},
      {"keypad . numlock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, false, N, {}},
      {"keypad 8 numlock as up", SDLK_UP, SDL_SCANCODE_KP_8, KMOD_NUM, false, N, {}},
      // Characters come as text, never from the key itself.
      {"letter", SDLK_a, SDL_SCANCODE_A, 0, false, N, {}},
      {"digit", SDLK_8, SDL_SCANCODE_8, 0, false, N, {}},
      {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, false, N, {}},
      {"alt", SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, false, N, {}},
      // Alt+Enter is the window's, not the program's.
      {"alt+enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false, F, {}},
      {"right alt+enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT, false, F, {}},
      {"alt+keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_LALT, false, F, {}},
      {"alt+enter held", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true, N, {}},
  };
  for (const KeyDownCase& c : cases) {
    WindowKeyAction action = window::WindowKeyDown(c.keycode, c.scancode, c.modifiers, c.repeat);
    // A mismatch is reported by the row's name and the loop goes on, so one run shows every wrong
    // row.
    EXPECT_EQ(action.kind, c.kind) << c.name;
    // Entries are compared only when both sides say Key. A differing kind has been reported just
    // above, and its entry would only add misleading failures.
    if (c.kind != Kind::Key || action.kind != Kind::Key) continue;
    EXPECT_EQ(action.key.character, c.key.character) << c.name;
    EXPECT_EQ(action.key.scan, c.key.scan) << c.name;
  }
}

// One piece of UTF-8 text with the modifiers held, and the entries it must give in typing order.
// An empty list means that the text must type nothing.
struct TextCase {
  const char* name;
  std::string text;
  int modifiers;
  std::vector<KeyEntry> keys;
};

// The character comes from the text and the scan code from the US key that carries it: "*" gives
// {'*', 9}, the same scan code as "8". A character outside the US block keeps its code page 437
// code with scan code 0. Shift, Caps Lock, NumLock and AltGr (KMOD_MODE) let text through, while
// either Alt or left Ctrl holds it back.
TEST(WindowKeys, TypedTextBecomesUsMainBlockKeys) {
  const TextCase cases[] = {
      {"letter", "a", 0, {{'a', 30}}},
      {"capital", "A", KMOD_LSHIFT, {{'A', 30}}},
      {"digit, also from the keypad", "8", KMOD_NUM, {{'8', 9}}},
      {"shifted digit", "*", KMOD_LSHIFT, {{'*', 9}}},
      {"space", " ", 0, {{' ', 57}}},
      {"two at once", "zx", 0, {{'z', 44}, {'x', 45}}},
      {"accented letter, no key of its own", "\xC3\xA9", 0, {{0x82, 0}}},
      {"AltGr types", "@", KMOD_MODE, {{'@', 3}}},
      {"caps lock types", "Q", KMOD_CAPS, {{'Q', 16}}},
      {"no code page 437 code", "\xE2\x82\xAC", 0, {}},
      {"alt held", "a", KMOD_LALT, {}},
      {"right alt held", "a", KMOD_RALT, {}},
      {"ctrl held", "c", KMOD_LCTRL, {}},
  };
  for (const TextCase& c : cases) {
    std::vector<KeyEntry> keys = window::WindowTextKeys(c.text, c.modifiers);
    // This has to be an ASSERT, since the loop below indexes c.keys by the size of keys. A wrong
    // count therefore ends the whole test at this row, and later rows are not tried.
    ASSERT_EQ(keys.size(), c.keys.size()) << c.name;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].character, c.keys[i].character) << c.name;
      EXPECT_EQ(keys[i].scan, c.keys[i].scan) << c.name;
    }
  }
}

}  // namespace
