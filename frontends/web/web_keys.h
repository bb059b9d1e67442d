// How the browser's keys become the PC's keys: KeyboardEvent.key, as the page hands it over, to a
// BIOS entry. Named keys go by the name the browser gives them, so that a key the user's layout has
// moved counts as what it says it is; a typed character becomes its code page 437 code with its
// key's scan code on a US keyboard's main block (pc/keys.h), whatever the layout.
#pragma once

#include <optional>
#include <string_view>

#include "pc/keys.h"

namespace web {

// The entry for a key the browser names, or nothing for one the PC has not (Shift alone, a
// character without a code page 437 code).
std::optional<pc::KeyEntry> WebKey(std::string_view name);

}  // namespace web
