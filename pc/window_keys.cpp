#include "pc/window_keys.h"

#include <SDL_keyboard.h>

#include <optional>

#include "pc/script.h"

namespace pc {

namespace {

constexpr KeyEntry kEnter = {13, 28};

// Named keys go by keycode, so that a key the user has remapped on the host counts as what it now
// says it is.
std::optional<KeyEntry> NamedKey(int sdl_keycode) {
  switch (sdl_keycode) {
    case SDLK_ESCAPE:
      return KeyEntry{27, 1};
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kEnter;
    case SDLK_BACKSPACE:
      return KeyEntry{8, 14};
    case SDLK_TAB:
      return KeyEntry{9, 15};
    case SDLK_UP:
      return KeyEntry{0, 72};
    case SDLK_DOWN:
      return KeyEntry{0, 80};
    case SDLK_LEFT:
      return KeyEntry{0, 75};
    case SDLK_RIGHT:
      return KeyEntry{0, 77};
    case SDLK_HOME:
      return KeyEntry{0, 71};
    case SDLK_END:
      return KeyEntry{0, 79};
    case SDLK_PAGEUP:
      return KeyEntry{0, 73};
    case SDLK_PAGEDOWN:
      return KeyEntry{0, 81};
    case SDLK_INSERT:
      return KeyEntry{0, 82};
    case SDLK_DELETE:
      return KeyEntry{0, 83};
    case SDLK_F1:
      return KeyEntry{0, 59};
    case SDLK_F2:
      return KeyEntry{0, 60};
    case SDLK_F3:
      return KeyEntry{0, 61};
    case SDLK_F4:
      return KeyEntry{0, 62};
    case SDLK_F5:
      return KeyEntry{0, 63};
    case SDLK_F6:
      return KeyEntry{0, 64};
    case SDLK_F7:
      return KeyEntry{0, 65};
    case SDLK_F8:
      return KeyEntry{0, 66};
    case SDLK_F9:
      return KeyEntry{0, 67};
    case SDLK_F10:
      return KeyEntry{0, 68};
    case SDLK_F11:
      return KeyEntry{0, 133};
    case SDLK_F12:
      return KeyEntry{0, 134};
    default:
      return std::nullopt;
  }
}

// The keypad's cursor keys, as they act with NumLock off. They go by scancode: depending on the
// host, the keycode of a keypad key may or may not follow NumLock.
std::optional<KeyEntry> KeypadCursorKey(int sdl_scancode) {
  switch (sdl_scancode) {
    case SDL_SCANCODE_KP_8:
      return KeyEntry{0, 72};
    case SDL_SCANCODE_KP_2:
      return KeyEntry{0, 80};
    case SDL_SCANCODE_KP_4:
      return KeyEntry{0, 75};
    case SDL_SCANCODE_KP_6:
      return KeyEntry{0, 77};
    case SDL_SCANCODE_KP_7:
      return KeyEntry{0, 71};
    case SDL_SCANCODE_KP_1:
      return KeyEntry{0, 79};
    case SDL_SCANCODE_KP_9:
      return KeyEntry{0, 73};
    case SDL_SCANCODE_KP_3:
      return KeyEntry{0, 81};
    case SDL_SCANCODE_KP_0:
      return KeyEntry{0, 82};
    case SDL_SCANCODE_KP_PERIOD:
      return KeyEntry{0, 83};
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
  for (char c : Utf8ToCp437(utf8)) keys.push_back(TypedKey(static_cast<std::uint8_t>(c)));
  return keys;
}

}  // namespace pc
