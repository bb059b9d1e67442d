// A terminal screen for tests: libvterm fed a program's bytes, read back as a user's terminal
// would show them: cells, colours through the colour table, the cursor, the modes.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/host/screen_encoder.h"

namespace test {

using host::Rgb;

class VtermScreen {
 public:
  struct Cell {
    char32_t character = ' ';          // an erased cell reads as a space
    Rgb fg, bg;                        // as shown, through the terminal's colour table
    int fg_index = -1, bg_index = -1;  // the colour number SGR chose; -1 for 24-bit or default
    bool fg_default = false, bg_default = false;
    bool blink = false, reverse = false;
  };

  // cp437: the bytes are code page 437: outside escape sequences each is turned into its glyph
  // before libvterm sees it, as a board's terminal shows it. (libvterm's own 8-bit mode reads
  // 80h-9Fh as C1 controls.)
  VtermScreen(int columns, int rows, bool cp437 = false);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);
  // What the terminal answered (device attributes), taken.
  std::string TakeAnswers();

  Cell CellAt(int column, int row) const;
  std::string RowText(int row) const;  // UTF-8, trailing spaces kept
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int CursorColumn() const { return cursor_column_; }
  int CursorRow() const { return cursor_row_; }
  bool CursorVisible() const { return cursor_visible_; }
  int CursorShape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool CursorBlinks() const { return cursor_blink_; }
  bool AltScreen() const { return alt_screen_; }
  // Colour-table entry 0-15 as it stands, and as it stood at the start.
  Rgb PaletteColour(int index) const;
  Rgb InitialPaletteColour(int index) const { return initial_palette_[index]; }
  // Colour-table entries set by OSC 4 so far, and resets by OSC 104.
  int PaletteSets() const { return palette_sets_; }
  int PaletteResets() const { return palette_resets_; }

 private:
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnMoveCursor(VTermPos position, VTermPos old_position, int visible, void* user);
  static int OnOsc(const char* command, std::size_t length, void* user);
  static void OnOutput(const char* bytes, std::size_t length, void* user);
  void ApplyOsc(std::string_view command);
  void Write(std::string_view bytes);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int columns_, rows_;
  bool cp437_;
  int cp437_state_ = 0;  // where the code page 437 filter stands in an escape sequence
  int cursor_column_ = 0, cursor_row_ = 0;
  bool cursor_visible_ = true, cursor_blink_ = true, alt_screen_ = false;
  int cursor_shape_ = 1;
  std::array<Rgb, 16> initial_palette_{};
  int palette_sets_ = 0, palette_resets_ = 0;
  std::string answers_;
  std::string held_;  // the start of a string whose end has not come
};

}  // namespace test
