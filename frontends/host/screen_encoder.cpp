#include "frontends/host/screen_encoder.h"

#include <algorithm>
#include <cstdlib>

#include "pc/cp437.h"
#include "pc/render.h"

namespace host {

namespace {

constexpr std::uint32_t kAnyInk = 0xFFFFFFFE;      // the foreground of a blank glyph
constexpr std::uint32_t kUnknownInk = 0xFFFFFFFF;  // after SGR 0, or never set
constexpr std::uint32_t kRgbInk = 0x01000000;      // marks a 24-bit ink
constexpr std::uint16_t kUnknownGlyph = 0x100;
constexpr std::uint32_t kUnknownCell = 0x10000;  // no code and attribute

constexpr char kCsi[] = "\x1B[";
constexpr char kSt[] = "\x1B\\";

constexpr int kAnsiOfPcColour[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Cells the terminal erases (ECH) look like these: a space in the pen's background.
bool IsErasable(std::uint8_t code) {
  return code == 0x00 || code == 0x20;
}

void AppendNumber(int value, std::string& out) {
  out += std::to_string(value);
}

void AppendHex2(int value, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[value >> 4 & 15];
  out += kHex[value & 15];
}

int SquaredDistance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

using pc::kColumns;
using pc::kRows;

// A cursor of half a cell or more shows as a block, a thinner one as an underline; both steady,
// as the encoder blinks the cursor itself in the PC's rhythm.
int CursorStyle(const pc::VideoState& video) {
  return video.cursor_end - video.cursor_start + 1 >= 8 ? 2 : 4;
}

// The background colour of an attribute: with blink enabled bit 7 blinks, without it the
// background has 16 colours.
int BackgroundOf(const pc::VideoState& video, std::uint8_t attr) {
  return video.blink_enabled ? attr >> 4 & 7 : attr >> 4;
}

}  // namespace

bool IsBlankGlyph(std::uint8_t code) {
  return code == 0x00 || code == 0x20 || code == 0xFF;
}

std::array<Rgb, 16> ShownColours(const pc::VideoState& video) {
  const std::array<pc::Pixel, 16> pixels = pc::TextColours(video);
  std::array<Rgb, 16> colours;
  for (int c = 0; c < 16; ++c)
    colours[c] = {static_cast<std::uint8_t>(pixels[c] >> 16),
                  static_cast<std::uint8_t>(pixels[c] >> 8), static_cast<std::uint8_t>(pixels[c])};
  return colours;
}

bool BlinkOn(std::int64_t frame) {
  return frame / pc::kBlinkHalfPeriodFrames % 2 == 0;
}

const std::array<Rgb, 16> kVgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

int AnsiOfPc(int pc_colour) {
  return kAnsiOfPcColour[pc_colour & 15];
}

int NearestVgaColour(Rgb colour) {
  int best = 0;
  for (int c = 1; c < 16; ++c)
    if (SquaredDistance(colour, kVgaColours[c]) < SquaredDistance(colour, kVgaColours[best]))
      best = c;
  return best;
}

Rgb Xterm256Colour(int index) {
  static constexpr std::uint8_t kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  if (index >= 232) {
    const auto level = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {level, level, level};
  }
  const int cube = std::max(index, 16) - 16;
  return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
}

int Nearest256(Rgb colour) {
  // The cube's nearest colour is the nearest level in each component; then the 24 greys. The
  // nearer wins, the cube on a tie.
  static constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  auto nearest_level = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(value - kCubeLevels[i]) < std::abs(value - kCubeLevels[best])) best = i;
    return best;
  };
  const int cube =
      16 + 36 * nearest_level(colour.r) + 6 * nearest_level(colour.g) + nearest_level(colour.b);
  int grey = 232;
  for (int i = 233; i < 256; ++i)
    if (SquaredDistance(colour, Xterm256Colour(i)) < SquaredDistance(colour, Xterm256Colour(grey)))
      grey = i;
  return SquaredDistance(colour, Xterm256Colour(grey)) <
                 SquaredDistance(colour, Xterm256Colour(cube))
             ? grey
             : cube;
}

std::string GlyphBytes(std::uint8_t code, Charset charset) {
  if (charset == Charset::Utf8) return pc::Cp437ToUtf8(code);
  // A terminal takes 00h-1Fh and 7Fh as controls, and one in 8-bit mode 80h-9Fh too (9Bh is CSI,
  // 9Dh OSC): each drops or acts on the byte, and the row after it shifts. These codes go out as
  // the nearest glyph of the rest of the code page.
  static constexpr char kForControls[32] = {
      ' ',    'O', '\xE9', 'v', '\xFE', '&', '^',    '\xF9',  // 00: blank, faces, suits, bullet
      '\xDB', 'o', '\xDB', 'o', '+',    'd', 'd',    '*',     // 08: blocks, circles, notes
      '>',    '<', '|',    '!', 'P',    'S', '\xDC', '|',     // 10: pointers, pilcrow, section
      '^',    'v', '>',    '<', '\xC0', '-', '^',    'v',     // 18: arrows, right angle
  };
  static constexpr char kForC1[32] = {
      'C', '\xA3', 'e', '\xA0', '\xA0', '\xA0', '\xA0', 'c',     // 80: Ç ü é â ä à å ç
      'e', 'e',    'e', '\xA1', '\xA1', '\xA1', 'A',    'A',     // 88: ê ë è ï î ì Ä Å
      'E', 'a',    'A', '\xA2', '\xA2', '\xA2', '\xA3', '\xA3',  // 90: É æ Æ ô ö ò û ù
      'y', 'O',    'U', 'c',    'L',    'Y',    'P',    'f',     // 98: ÿ Ö Ü ¢ £ ¥ ₧ ƒ
  };
  if (code < 0x20) return std::string(1, kForControls[code]);
  if (code == 0x7F) return "^";  // the house
  if (code >= 0x80 && code < 0xA0) return std::string(1, kForC1[code - 0x80]);
  return std::string(1, static_cast<char>(code));
}

namespace {

// What SGR sets for a colour: the terminal's colour number, or the 24-bit colour itself.
std::uint32_t InkOf(ColourMode mode, const std::array<Rgb, 16>& colours, int colour) {
  const Rgb rgb = colours[colour];
  switch (mode) {
    case ColourMode::Palette:
      return static_cast<std::uint32_t>(AnsiOfPc(colour));
    case ColourMode::TrueColour:
      return kRgbInk | static_cast<std::uint32_t>(rgb.r << 16 | rgb.g << 8 | rgb.b);
    case ColourMode::Colours256:
      return static_cast<std::uint32_t>(Nearest256(rgb));
    case ColourMode::Colours16:
      return static_cast<std::uint32_t>(AnsiOfPc(NearestVgaColour(rgb)));
  }
  return 0;
}

void AppendInk(ColourMode mode, std::uint32_t ink, bool background, std::string& out) {
  switch (mode) {
    case ColourMode::Palette:
    case ColourMode::Colours16:
      if (ink < 8)
        AppendNumber((background ? 40 : 30) + static_cast<int>(ink), out);
      else
        AppendNumber((background ? 100 : 90) + static_cast<int>(ink) - 8, out);
      return;
    case ColourMode::Colours256:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(static_cast<int>(ink), out);
      return;
    case ColourMode::TrueColour:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(static_cast<int>(ink >> 16 & 0xFF), out);
      out += ';';
      AppendNumber(static_cast<int>(ink >> 8 & 0xFF), out);
      out += ';';
      AppendNumber(static_cast<int>(ink & 0xFF), out);
      return;
  }
}

}  // namespace

ScreenEncoder::ScreenEncoder(EncoderOptions options) : options_(options) {}

void ScreenEncoder::AppendSgr(std::uint32_t fg, std::uint32_t bg, Pen& pen,
                              std::string& out) const {
  const bool set_fg = fg != kAnyInk && fg != pen.fg;
  const bool set_bg = bg != pen.bg;
  if (!set_fg && !set_bg) return;
  out += kCsi;
  if (set_fg) {
    // The Linux console takes 90-97 as bold and 30-37, and keeps the bold through a later 30-37.
    const bool sixteen =
        options_.colours == ColourMode::Palette || options_.colours == ColourMode::Colours16;
    if (options_.family == TerminalFamily::LinuxConsole && sixteen && fg < 8 && pen.fg >= 8 &&
        pen.fg < 16)
      out += "22;";
    AppendInk(options_.colours, fg, false, out);
    pen.fg = fg;
  }
  if (set_bg) {
    if (set_fg) out += ';';
    AppendInk(options_.colours, bg, true, out);
    pen.bg = bg;
  }
  out += 'm';
}

void ScreenEncoder::AppendCell(const Look& look, Pen& pen, std::string& out) const {
  AppendSgr(look.fg, look.bg, pen, out);
  out += GlyphBytes(static_cast<std::uint8_t>(look.glyph), options_.charset);
}

std::string ScreenEncoder::MoveText(int column, int row) const {
  std::string cup = kCsi;
  const int terminal_row = origin_row_ + row + 1, terminal_column = origin_column_ + column + 1;
  if (terminal_row != 1 || terminal_column != 1) AppendNumber(terminal_row, cup);
  if (terminal_column != 1) {
    cup += ';';
    AppendNumber(terminal_column, cup);
  }
  cup += 'H';
  if (at_row_ != row || at_column_ < 0) return cup;
  if (at_column_ == column) return {};
  const int distance = column > at_column_ ? column - at_column_ : at_column_ - column;
  std::string relative = kCsi;
  if (distance != 1) AppendNumber(distance, relative);
  relative += column > at_column_ ? 'C' : 'D';
  return relative.size() < cup.size() ? relative : cup;
}

void ScreenEncoder::MoveTo(int column, int row, std::string& out) {
  out += MoveText(column, row);
  at_column_ = column;
  at_row_ = row;
}

void ScreenEncoder::AppendPalette(const std::array<Rgb, 16>& colours, std::string& out) {
  if (options_.colours != ColourMode::Palette) return;
  for (int c = 0; c < 16; ++c) {
    const Rgb rgb = colours[c];
    if (palette_known_ && palette_held_[c] == rgb) continue;
    if (options_.family == TerminalFamily::LinuxConsole) {
      // The console's table is in the VGA's own order, so its slot is the PC colour.
      out += "\x1B]P";
      out += "0123456789abcdef"[c];
      AppendHex2(rgb.r, out);
      AppendHex2(rgb.g, out);
      AppendHex2(rgb.b, out);
    } else {
      out += "\x1B]4;";
      AppendNumber(AnsiOfPc(c), out);
      out += ";rgb:";
      AppendHex2(rgb.r, out);
      out += '/';
      AppendHex2(rgb.g, out);
      out += '/';
      AppendHex2(rgb.b, out);
      out += kSt;
    }
    palette_held_[c] = rgb;
  }
  palette_known_ = true;
}

void ScreenEncoder::AppendRow(const std::array<Look, kCells>& looks,
                              const std::array<std::uint32_t, kCells>& cells, int row,
                              bool changed_cells_only, std::string& out) {
  const Look* want = &looks[row * kColumns];
  Look* held = &held_[row * kColumns];
  const std::uint32_t* cell = &cells[row * kColumns];
  const std::uint32_t* cell_held = &cells_held_[row * kColumns];
  auto clean = [&](int column) {
    return want[column] == held[column] ||
           (changed_cells_only && cell[column] == cell_held[column]);
  };
  auto next_dirty = [&](int column) {
    while (column < kColumns && clean(column)) ++column;
    return column;
  };

  int column = next_dirty(0);
  while (column < kColumns) {
    MoveTo(column, row, out);
    // Blank cells of one background: erasing them (ECH) and stepping over them can be shorter
    // than writing spaces.
    if (options_.erase_in_background && IsErasable(static_cast<std::uint8_t>(want[column].glyph))) {
      int end = column;
      int last_dirty = column;
      while (end < kColumns && IsErasable(static_cast<std::uint8_t>(want[end].glyph)) &&
             want[end].bg == want[column].bg) {
        if (!clean(end)) last_dirty = end;
        ++end;
      }
      const int count = last_dirty - column + 1;
      Pen pen = pen_;
      std::string erase;
      AppendSgr(kAnyInk, want[column].bg, pen, erase);
      std::string spaces = erase + std::string(count, ' ');
      erase += kCsi;
      AppendNumber(count, erase);
      erase += 'X';
      const int after = next_dirty(last_dirty + 1);
      std::size_t erase_cost = erase.size();
      if (after < kColumns) {
        std::string step = kCsi;
        AppendNumber(after - column, step);
        step += 'C';
        erase_cost += step.size();
      }
      if (count > 1 && erase_cost < spaces.size()) {
        out += erase;
        pen_ = pen;
        for (int c = column; c <= last_dirty; ++c) held[c] = {0x20, kAnyInk, want[column].bg};
        column = after;
        continue;
      }
    }
    AppendCell(want[column], pen_, out);
    held[column] = want[column];
    ++column;
    // With autowrap off the terminal's cursor stays in its last column, or moves on if the
    // terminal is wider: either way it is not known.
    at_column_ = column < kColumns ? column : -1;
    const int next = next_dirty(column);
    if (next >= kColumns) break;
    // Writing through a few unchanged cells is often shorter than moving over them.
    if (next > column) {
      Pen pen = pen_;
      std::string through;
      for (int c = column; c < next; ++c) AppendCell(want[c], pen, through);
      if (through.size() <= MoveText(next, row).size()) {
        out += through;
        pen_ = pen;
        at_column_ = next;
        for (int c = column; c < next; ++c) held[c] = want[c];
      }
    }
    column = next;
  }
}

void ScreenEncoder::AppendCursor(const Cursor& cursor, std::string& out) {
  if (!cursor.visible) {
    if (cursor_visible_) out += "\x1B[?25l";
    cursor_visible_ = false;
    return;
  }
  const int style = cursor.style;
  if (style != cursor_style_) {
    if (options_.family == TerminalFamily::LinuxConsole) {
      out += style == 2 ? "\x1B[?6c" : "\x1B[?2c";
    } else {
      out += kCsi;
      AppendNumber(style, out);
      out += " q";
    }
    cursor_style_ = style;
  }
  MoveTo(cursor.column, cursor.row, out);
  if (!cursor_visible_) out += "\x1B[?25h";
  cursor_visible_ = true;
}

std::string ScreenEncoder::Update(const pc::VideoState& video, std::int64_t frame) {
  if (!drawn_) return Redraw(video, frame, origin_column_, origin_row_);
  const std::array<Rgb, 16> colours = ShownColours(video);
  const bool blink_on = BlinkOn(frame);
  std::array<std::uint32_t, 16> inks{};
  for (int c = 0; c < 16; ++c) inks[c] = InkOf(options_.colours, colours, c);
  std::array<Look, kCells> looks;
  std::array<std::uint32_t, kCells> cells;
  for (int cell = 0; cell < kCells; ++cell) {
    const std::uint8_t code = video.text[2 * cell], attr = video.text[2 * cell + 1];
    cells[cell] = static_cast<std::uint32_t>(code << 8 | attr);
    int foreground = attr & 15;
    const int background = BackgroundOf(video, attr);
    // The VGA shows a blinking cell's glyph in its background colour while blink is off.
    if (video.blink_enabled && (attr & 0x80) != 0 && !blink_on) foreground = background;
    looks[cell] = {static_cast<std::uint16_t>(code == 0 ? 0x20 : code),
                   IsBlankGlyph(code) ? kAnyInk : inks[foreground], inks[background]};
  }
  bool cells_change = false;
  for (int cell = 0; cell < kCells && !cells_change; ++cell)
    cells_change = looks[cell] != held_[cell];
  Cursor cursor;
  cursor.visible = !video.CursorHidden() && blink_on && video.cursor_column >= 0 &&
                   video.cursor_column < kColumns && video.cursor_row >= 0 &&
                   video.cursor_row < kRows;
  cursor.column = video.cursor_column;
  cursor.row = video.cursor_row;
  cursor.style = CursorStyle(video);

  std::string out;
  const bool bracket = cells_change && options_.synchronized_output;
  if (bracket) out += "\x1B[?2026h";
  AppendPalette(colours, out);
  if (cells_change) {
    // The cursor would be seen running over the screen.
    if (cursor_visible_) out += "\x1B[?25l";
    cursor_visible_ = false;
    // What the program wrote goes first, then what only a new colour made look different: on a
    // slow line the effect of a key shows before the pulse's share of the frame.
    for (int row = 0; row < kRows; ++row) AppendRow(looks, cells, row, true, out);
    for (int row = 0; row < kRows; ++row) AppendRow(looks, cells, row, false, out);
  }
  cells_held_ = cells;
  AppendCursor(cursor, out);
  if (bracket) out += "\x1B[?2026l";
  return out;
}

std::string ScreenEncoder::Redraw(const pc::VideoState& video, std::int64_t frame,
                                  int origin_column, int origin_row) {
  origin_column_ = std::max(origin_column, 0);
  origin_row_ = std::max(origin_row, 0);
  held_.fill({kUnknownGlyph, kUnknownInk, kUnknownInk});
  cells_held_.fill(kUnknownCell);
  palette_known_ = false;
  pen_ = {kUnknownInk, kUnknownInk};
  at_column_ = at_row_ = -1;
  drawn_ = true;
  // The margins round the picture are cleared in the terminal's own background.
  std::string out = "\x1B[0m\x1B[2J";
  if (cursor_visible_) out += "\x1B[?25l";
  cursor_visible_ = false;
  return out + Update(video, frame);
}

std::string TerminalSetUp() {
  return "\x1B[?1049h"  // the alternate screen, so the user's own comes back at the end
         "\x1B[?7l"     // no autowrap: a glyph in the last column must not scroll the screen
         "\x1B[?25l"    // the cursor shows only where the program shows it
         "\x1B[?2004l"  // pasted text arrives as typed keys
         "\x1B[?1004l"  // no focus reports
         "\x1B[?1l"     // cursor keys send their normal sequences
         "\x1B>"        // the keypad sends digits
         "\x1B[?6l"     // rows and columns count from the screen's corner
         "\x1B[4l"      // replace, not insert
         "\x1B[0m\x1B[2J";
}

std::string TerminalGiveBack(TerminalFamily family) {
  // CAN ends an escape sequence that a run cut short left open.
  std::string out = "\x18\x1B[0m";
  out += family == TerminalFamily::LinuxConsole ? "\x1B]R" : "\x1B]104\x1B\\";
  out += family == TerminalFamily::LinuxConsole ? "\x1B[?0c" : "\x1B[0 q";
  // The Linux console has no alternate screen; clearing it leaves only what follows.
  out += "\x1B[2J\x1B[H";
  out += "\x1B[?7h\x1B[?25h\x1B[?1049l";
  return out;
}

std::string TooSmallMessage(int columns, int rows) {
  std::string out = "\x1B[0m\x1B[2J\x1B[?25l\x1B[H";
  out += "zem needs a terminal of 80x25.";
  out += "\x1B[2;1HThis one is " + std::to_string(columns) + "x" + std::to_string(rows) + ".";
  out += "\x1B[3;1HMake it larger to go on.";
  return out;
}

std::string ClosingLines(const pc::VideoState& video, int first_row, int end_row,
                         const EncoderOptions& options) {
  // The terminal's colour table is its own again, so palette mode falls back to the 16 colours.
  // The lines keep the black they stood on: bright white on a light terminal's own background
  // would not be seen. Past the last glyph the row is the terminal's.
  const ColourMode mode =
      options.colours == ColourMode::Palette ? ColourMode::Colours16 : options.colours;
  const std::array<Rgb, 16> colours = ShownColours(video);
  std::string out;
  for (int row = std::max(first_row, 0); row < std::min(end_row, kRows); ++row) {
    const std::uint8_t* cells = &video.text[2 * row * kColumns];
    auto shows_black = [&](int column) {
      return colours[BackgroundOf(video, cells[2 * column + 1])] == Rgb{};
    };
    int end = kColumns;
    while (end > 0 && IsBlankGlyph(cells[2 * (end - 1)]) && shows_black(end - 1)) --end;
    std::string pen;
    for (int column = 0; column < end; ++column) {
      const std::uint8_t code = cells[2 * column], attr = cells[2 * column + 1];
      std::string sgr = "\x1B[0;";
      if (!IsBlankGlyph(code)) {
        AppendInk(mode, InkOf(mode, colours, attr & 15), false, sgr);
        sgr += ';';
      }
      AppendInk(mode, InkOf(mode, colours, BackgroundOf(video, attr)), true, sgr);
      sgr += 'm';
      if (sgr != pen) out += sgr;
      pen = sgr;
      out += GlyphBytes(code, options.charset);
    }
    out += "\x1B[0m\r\n";
  }
  return out;
}

}  // namespace host
