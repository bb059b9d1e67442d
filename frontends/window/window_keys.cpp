#include "frontends/window/window_keys.h"

#include <SDL_keyboard.h>

#include <optional>
#include <utility>

#include "pc/cp437.h"

namespace window {

namespace {

// Named keys go by keycode, so that a key the user has remapped on the host counts as what it now
// says it is.
std::optional<KeyEntry> NamedKey(int sdl_keycode) {
  static constexpr std::pair<int, KeyEntry> kNamed[] = {
      {SDLK_ESCAPE, pc::kKeyEsc},     {SDLK_RETURN, pc::kKeyEnter},
      {SDLK_KP_ENTER, pc::kKeyEnter}, {SDLK_BACKSPACE, pc::kKeyBackspace},
      {SDLK_TAB, pc::kKeyTab},        {SDLK_UP, pc::kKeyUp},
      {SDLK_DOWN, pc::kKeyDown},      {SDLK_LEFT, pc::kKeyLeft},
      {SDLK_RIGHT, pc::kKeyRight},    {SDLK_HOME, pc::kKeyHome},
      {SDLK_END, pc::kKeyEnd},        {SDLK_PAGEUP, pc::kKeyPgUp},
      {SDLK_PAGEDOWN, pc::kKeyPgDn},  {SDLK_INSERT, pc::kKeyIns},
      {SDLK_DELETE, pc::kKeyDel},     {SDLK_F1, pc::kKeyF1},
      {SDLK_F2, pc::kKeyF2},          {SDLK_F3, pc::kKeyF3},
      {SDLK_F4, pc::kKeyF4},          {SDLK_F5, pc::kKeyF5},
      {SDLK_F6, pc::kKeyF6},          {SDLK_F7, pc::kKeyF7},
      {SDLK_F8, pc::kKeyF8},          {SDLK_F9, pc::kKeyF9},
      {SDLK_F10, pc::kKeyF10},        {SDLK_F11, pc::kKeyF11},
      {SDLK_F12, pc::kKeyF12},
  };
  for (const auto& [keycode, key] : kNamed)
    if (keycode == sdl_keycode) return key;
  return std::nullopt;
}

// The keypad's cursor keys, as they act with NumLock off. They go by scancode: depending on the
// host, the keycode of a keypad key may or may not follow NumLock.
std::optional<KeyEntry> KeypadCursorKey(int sdl_scancode) {
  switch (sdl_scancode) {
    case SDL_SCANCODE_KP_8:
      return pc::kKeyUp;
    case SDL_SCANCODE_KP_2:
      return pc::kKeyDown;
    case SDL_SCANCODE_KP_4:
      return pc::kKeyLeft;
    case SDL_SCANCODE_KP_6:
      return pc::kKeyRight;
    case SDL_SCANCODE_KP_7:
      return pc::kKeyHome;
    case SDL_SCANCODE_KP_1:
      return pc::kKeyEnd;
    case SDL_SCANCODE_KP_9:
      return pc::kKeyPgUp;
    case SDL_SCANCODE_KP_3:
      return pc::kKeyPgDn;
    case SDL_SCANCODE_KP_0:
      return pc::kKeyIns;
    case SDL_SCANCODE_KP_PERIOD:
      return pc::kKeyDel;
    default:
      return std::nullopt;
  }
}

bool IsKeypadDigitKey(int sdl_scancode) {
  return KeypadCursorKey(sdl_scancode).has_value() || sdl_scancode == SDL_SCANCODE_KP_5;
}

WindowKeyAction Key(KeyEntry key) {
  return {WindowKeyAction::Kind::Key, key};
}

}  // namespace

WindowKeyAction WindowKeyDown(int sdl_keycode, int sdl_scancode, int sdl_modifiers, bool repeat) {
  const bool alt = (sdl_modifiers & KMOD_ALT) != 0;
  const bool num_lock = (sdl_modifiers & KMOD_NUM) != 0;
  if (alt && (sdl_keycode == SDLK_RETURN || sdl_keycode == SDLK_KP_ENTER)) {
    // Holding the keys must not flicker between window and full screen.
    if (repeat) return {};
    return {WindowKeyAction::Kind::ToggleFullscreen, {}};
  }
  if (IsKeypadDigitKey(sdl_scancode)) {
    // With NumLock on, the digit arrives as text and is typed as the digit row's key.
    if (num_lock) return {};
    if (std::optional<KeyEntry> key = KeypadCursorKey(sdl_scancode)) return Key(*key);
    return {};
  }
  if (std::optional<KeyEntry> key = NamedKey(sdl_keycode)) return Key(*key);
  return {};
}

std::vector<KeyEntry> WindowTextKeys(const std::string& utf8, int sdl_modifiers) {
  // Alt and Ctrl combinations are commands to the host or nothing; on the PC they make no
  // character either. AltGr is a modifier of its own (KMOD_MODE) and still types.
  if ((sdl_modifiers & (KMOD_ALT | KMOD_CTRL)) != 0) return {};
  std::vector<KeyEntry> keys;
  for (char c : pc::Utf8ToCp437(utf8)) keys.push_back(pc::TypedKey(static_cast<std::uint8_t>(c)));
  return keys;
}

}  // namespace window
