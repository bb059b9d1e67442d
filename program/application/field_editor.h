// The field editor: one dotted field of a form, typed over in place, with the key that left it.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/console/short_string.h"

namespace application {

// The widest field of the forms; a field's text is always exactly as long as the field.
inline constexpr std::size_t kWidestField = 38;
using FieldText = console::ShortString<kWidestField>;

// What ended the last edit.
inline constexpr std::uint8_t kExitEnter = 0;
inline constexpr std::uint8_t kExitEsc = 1;
inline constexpr std::uint8_t kExitDown = 2;
inline constexpr std::uint8_t kExitUp = 3;
inline constexpr std::uint8_t kExitF10 = 4;

// What the editor keeps from one edit to the next, of one run (a part of shell::Program).
struct FieldEditorState {
  std::uint8_t exit_key = kExitEnter;  // FieldExitKey
};

// Edits the field whose first cell is at (column, row) and which is capacity cells wide, starting
// from initial ("." marks an empty cell); returns the edited cells and sets FieldExitKey.
FieldText EditField(int column, int row, int capacity, std::string_view initial);
std::uint8_t FieldExitKey();

}  // namespace application
