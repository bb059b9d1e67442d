#include "tests/vterm_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "pc/cp437.h"

namespace test {

namespace {

Rgb ToRgb(const VTermColor& colour) {
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

constexpr char kHexDigits[] = "0123456789abcdef";

// "rgb:RR/GG/BB" (one to four hex digits a component, as X11 reads them) as 8-bit levels.
std::optional<Rgb> ParseXColour(std::string_view text) {
  if (text.substr(0, 4) != "rgb:") return std::nullopt;
  text.remove_prefix(4);
  int levels[3];
  for (int& level : levels) {
    const std::size_t end = text.find('/');
    const std::string_view part = text.substr(0, end);
    if (part.empty() || part.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      const char* digit = std::strchr(kHexDigits, std::tolower(static_cast<unsigned char>(c)));
      if (c == 0 || digit == nullptr) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit - kHexDigits);
    }
    const unsigned max = (1u << (4 * part.size())) - 1;
    level = static_cast<int>((value * 255 + max / 2) / max);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return Rgb{static_cast<std::uint8_t>(levels[0]), static_cast<std::uint8_t>(levels[1]),
             static_cast<std::uint8_t>(levels[2])};
}

enum Cp437State { kText, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape };

// The controls a board's terminal acts on; the encoder never sends them as glyphs.
bool IsActedOnControl(unsigned char b) {
  return b == 0x00 || b == 0x05 || (b >= 0x07 && b <= 0x0F) || b == 0x18 || b == 0x1A || b == 0x7F;
}

// Where a UTF-8 character cut short at the end of the bytes begins; their size if none is.
std::size_t UnfinishedUtf8From(const std::string& bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows, bool cp437)
    : columns_(columns), rows_(rows), cp437_(cp437) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermScreen::OnOutput, this);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  static const VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = &VtermScreen::OnMoveCursor,
      .settermprop = &VtermScreen::OnSetTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  // libvterm 0.1.4 keeps a colour table but reads neither OSC 4 nor OSC 104; both come to this
  // fallback, which sets the table.
  static const VTermParserCallbacks kFallbacks = {
      .text = nullptr,
      .control = nullptr,
      .escape = nullptr,
      .csi = nullptr,
      .osc = &VtermScreen::OnOsc,
      .dcs = nullptr,
      .resize = nullptr,
  };
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  vterm_screen_reset(screen_, 1);
  for (int i = 0; i < 16; ++i) {
    VTermColor colour;
    vterm_state_get_palette_color(state_, i, &colour);
    initial_palette_[i] = ToRgb(colour);
  }
}

VtermScreen::~VtermScreen() {
  vterm_free(vt_);
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

std::string VtermScreen::TakeAnswers() {
  std::string answers;
  answers.swap(answers_);
  return answers;
}

VtermScreen::Cell VtermScreen::CellAt(int column, int row) const {
  VTermScreenCell raw;
  VTermPos position = {row, column};
  vterm_screen_get_cell(screen_, position, &raw);
  Cell cell;
  cell.character = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
  cell.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  cell.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  if (VTERM_COLOR_IS_INDEXED(&raw.fg) && !cell.fg_default) cell.fg_index = raw.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&raw.bg) && !cell.bg_default) cell.bg_index = raw.bg.indexed.idx;
  vterm_screen_convert_color_to_rgb(screen_, &raw.fg);
  vterm_screen_convert_color_to_rgb(screen_, &raw.bg);
  cell.fg = ToRgb(raw.fg);
  cell.bg = ToRgb(raw.bg);
  cell.blink = raw.attrs.blink;
  cell.reverse = raw.attrs.reverse;
  return cell;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column)
    pc::AppendUtf8(CellAt(column, row).character, text);
  return text;
}

Rgb VtermScreen::PaletteColour(int index) const {
  VTermColor colour;
  vterm_state_get_palette_color(state_, index, &colour);
  return ToRgb(colour);
}

int VtermScreen::OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = value->boolean;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursor_blink_ = value->boolean;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursor_shape_ = value->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      self->alt_screen_ = value->boolean;
      break;
    default:
      break;
  }
  return 1;
}

int VtermScreen::OnMoveCursor(VTermPos position, VTermPos old_position, int visible, void* user) {
  (void)old_position;
  (void)visible;
  auto* self = static_cast<VtermScreen*>(user);
  self->cursor_column_ = position.col;
  self->cursor_row_ = position.row;
  return 1;
}

int VtermScreen::OnOsc(const char* command, std::size_t length, void* user) {
  if (length > 4096) return 1;  // see Write
  static_cast<VtermScreen*>(user)->ApplyOsc(std::string_view(command, length));
  return 1;
}

void VtermScreen::OnOutput(const char* bytes, std::size_t length, void* user) {
  static_cast<VtermScreen*>(user)->answers_.append(bytes, length);
}

void VtermScreen::ApplyOsc(std::string_view command) {
  std::size_t semicolon = command.find(';');
  const std::string_view number = command.substr(0, semicolon);
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : command.substr(semicolon + 1);
  if (number == "104") {
    // Without a list: the whole table.
    for (int i = 0; i < 16; ++i) {
      VTermColor colour;
      vterm_color_rgb(&colour, initial_palette_[i].r, initial_palette_[i].g, initial_palette_[i].b);
      vterm_state_set_palette_color(state_, i, &colour);
    }
    ++palette_resets_;
    return;
  }
  if (number != "4") return;
  // Pairs of index ; colour.
  while (!rest.empty()) {
    semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return;
    const int index = std::atoi(std::string(rest.substr(0, semicolon)).c_str());
    rest.remove_prefix(semicolon + 1);
    semicolon = rest.find(';');
    const std::optional<Rgb> rgb = ParseXColour(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (!rgb || index < 0 || index > 15) continue;
    VTermColor colour;
    vterm_color_rgb(&colour, rgb->r, rgb->g, rgb->b);
    vterm_state_set_palette_color(state_, index, &colour);
    ++palette_sets_;
  }
}

void VtermScreen::Feed(std::string_view bytes) {
  if (!cp437_) {
    Write(bytes);
    return;
  }
  // Outside escape sequences every byte but the few controls is a glyph, as on a board's
  // terminal; sequences pass.
  std::string text;
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    switch (cp437_state_) {
      case kText:
        if (b == 0x1B) {
          text += byte;
          cp437_state_ = kEscape;
        } else if (IsActedOnControl(b)) {
          text += byte;
        } else {
          pc::AppendUtf8(pc::kCp437ToUnicode[b], text);
        }
        break;
      case kEscape:
        text += byte;
        cp437_state_ = b == '['                ? kCsi
                       : b == ']' || b == 'P'  ? kString
                       : b >= 0x20 && b < 0x30 ? kEscapeIntermediate
                                               : kText;
        break;
      case kEscapeIntermediate:
        text += byte;
        if (b >= 0x30 && b < 0x7F) cp437_state_ = kText;
        break;
      case kCsi:
        text += byte;
        if (b >= 0x40 && b < 0x7F) cp437_state_ = kText;
        break;
      case kString:
        text += byte;
        if (b == 0x07) cp437_state_ = kText;
        if (b == 0x1B) cp437_state_ = kStringEscape;
        break;
      case kStringEscape:
        text += byte;
        cp437_state_ = b == '\\' ? kText : kString;
        break;
    }
  }
  Write(text);
}

void VtermScreen::Write(std::string_view bytes) {
  // libvterm 0.1.4 also loses a UTF-8 character whose first byte ends one write after other text
  // and whose rest begins the next (it shows two U+FFFD), so such a character is held back too, as
  // the line of a slow modem often cuts one.
  // libvterm 0.1.4 keeps no part of an OSC or DCS string across writes (only the last piece
  // reaches its callback, and a length of -1 when the terminator's ESC and backslash come
  // apart), so an unfinished string is held back until its end has come.
  held_ += bytes;
  std::size_t hold_from = held_.size();
  const std::size_t osc = held_.rfind("\x1B]"), dcs = held_.rfind("\x1BP");
  const std::size_t start = osc == std::string::npos   ? dcs
                            : dcs == std::string::npos ? osc
                                                       : std::max(osc, dcs);
  if (start != std::string::npos && held_.find('\x07', start) == std::string::npos &&
      held_.find("\x1B\\", start) == std::string::npos)
    hold_from = start;
  else if (!held_.empty() && held_.back() == '\x1B')
    hold_from = held_.size() - 1;
  else
    hold_from = UnfinishedUtf8From(held_);
  vterm_input_write(vt_, held_.data(), hold_from);
  held_.erase(0, hold_from);
}

}  // namespace test
