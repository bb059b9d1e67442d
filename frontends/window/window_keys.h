// How the window's host keys become the PC's keys. Kept apart from the window so that the table can
// be checked case by case without a display; the codes are SDL's, passed as plain integers.
#pragma once

#include <string>
#include <vector>

#include "pc/keys.h"

namespace window {

using pc::KeyEntry;

struct WindowKeyAction {
  enum class Kind { Ignored, Key, ToggleFullscreen };
  Kind kind = Kind::Ignored;
  KeyEntry key{};
};

// A key pressed in the window, or repeated while held (repeat): its SDL keycode, scancode and the
// modifier state (SDL_Keymod bits) at the time. Characters are not made here: they come as text.
WindowKeyAction WindowKeyDown(int sdl_keycode, int sdl_scancode, int sdl_modifiers, bool repeat);

// Text typed in the window (UTF-8, as SDL_TEXTINPUT gives it) as BIOS entries, with the modifier
// state at the time. Characters without a code page 437 code are left out.
std::vector<KeyEntry> WindowTextKeys(const std::string& utf8, int sdl_modifiers);

}  // namespace window
