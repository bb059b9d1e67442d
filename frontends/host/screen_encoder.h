// The PC's text screen as a terminal's bytes: each frame, only what the terminal does not show yet.
// The encoder remembers what it has sent (cells, pen, colour table, cursor), so a front end that
// skips frames while the terminal is busy simply hands it the newest one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace host {

inline constexpr int kCells = pc::kColumns * pc::kRows;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class ColourMode {
  Palette,     // 16 indexed colours, the terminal's colour table set to the VGA's
  TrueColour,  // 24-bit colour per cell
  Colours256,  // nearest of xterm's 6x6x6 cube and 24 greys
  Colours16,   // nearest of the 16 standard colours, as the terminal shows them
};

enum class Charset { Utf8, Cp437 };

// Terminals that follow xterm (VTE, kitty, foot, tmux, SyncTERM, libvterm) and the Linux
// console differ in how the colour table and the cursor shape are set.
enum class TerminalFamily { Xterm, LinuxConsole };

struct EncoderOptions {
  ColourMode colours = ColourMode::Palette;
  Charset charset = Charset::Utf8;
  TerminalFamily family = TerminalFamily::Xterm;
  // Frames that change cells are bracketed with DEC private mode 2026, so that terminals that
  // know it show them whole; the others ignore the mode.
  bool synchronized_output = true;
  // Runs of blanks are erased (ECH) where that is shorter, which needs a terminal that erases
  // in the current background (xterm's "bce"; all of the family above do).
  bool erase_in_background = true;
};

class ScreenEncoder {
 public:
  explicit ScreenEncoder(EncoderOptions options);

  // Clears the terminal and draws the whole picture of the frame with its top left corner at the
  // terminal's 0-based (origin_column, origin_row): at start, after a resize, after the too-small
  // message. The frame number gives the blink phase.
  std::string Redraw(const pc::VideoState& video, std::int64_t frame, int origin_column,
                     int origin_row);
  // What the terminal must be sent to show the frame, given what earlier calls sent. Before any
  // Redraw it is one, at the terminal's top left corner.
  std::string Update(const pc::VideoState& video, std::int64_t frame);

  // Forgets what the terminal shows, so that the next Update draws everything (after something
  // else has written to the terminal).
  void Invalidate() { drawn_ = false; }
  const EncoderOptions& Options() const { return options_; }

 private:
  // A cell as the terminal shows it: the glyph and the inks SGR set for it (what an ink is
  // depends on the colour mode). A blank glyph shows no foreground: kAnyInk.
  struct Look {
    std::uint16_t glyph = 0;
    std::uint32_t fg = 0, bg = 0;
    friend bool operator==(const Look&, const Look&) = default;
  };
  struct Pen {
    std::uint32_t fg = 0, bg = 0;
  };
  // The cursor as the frame shows it.
  struct Cursor {
    bool visible = false;
    int column = 0, row = 0;
    int style = 0;  // DECSCUSR's steady block (2) or underline (4)
  };

  void AppendPalette(const std::array<Rgb, 16>& colours, std::string& out);
  // Brings the row's cells up to date, or with changed_cells_only those whose code or attribute
  // (cells: code << 8 | attribute) changed since they were sent.
  void AppendRow(const std::array<Look, kCells>& looks,
                 const std::array<std::uint32_t, kCells>& cells, int row, bool changed_cells_only,
                 std::string& out);
  void AppendCell(const Look& look, Pen& pen, std::string& out) const;
  void AppendSgr(std::uint32_t fg, std::uint32_t bg, Pen& pen, std::string& out) const;
  std::string MoveText(int column, int row) const;
  void MoveTo(int column, int row, std::string& out);
  void AppendCursor(const Cursor& cursor, std::string& out);

  EncoderOptions options_;
  bool drawn_ = false;
  int origin_column_ = 0, origin_row_ = 0;
  std::array<Look, kCells> held_{};
  std::array<std::uint32_t, kCells> cells_held_{};  // code << 8 | attribute, as last sent
  std::array<Rgb, 16> palette_held_{};
  bool palette_known_ = false;
  Pen pen_{};
  int at_column_ = -1, at_row_ = -1;  // the terminal's cursor, in screen cells; -1: not known
  bool cursor_visible_ = false;
  int cursor_style_ = -1;  // the shape last set; -1: none set
};

// The 16 text colours of the picture as the VGA shows them.
std::array<Rgb, 16> ShownColours(const pc::VideoState& video);
// Whether blinking text and the cursor show in the frame.
bool BlinkOn(std::int64_t frame);

// The bytes that make the terminal ours (alternate screen, no autowrap, hidden cursor, plain
// keys), and those that give it back as it was (colour table, pen, cursor, modes).
std::string TerminalSetUp();
std::string TerminalGiveBack(TerminalFamily family);

// A clear screen with a short note that the terminal is smaller than the PC's 80x25.
std::string TooSmallMessage(int columns, int rows);

// Rows [first_row, end_row) as plain lines for the terminal's own screen after it is given back
// (the program's closing lines): the glyphs in their colours on their backgrounds (black too),
// trailing blanks on black left out.
std::string ClosingLines(const pc::VideoState& video, int first_row, int end_row,
                         const EncoderOptions& options);

// The terminal's colour numbers (SGR 30-37, 90-97) in the PC's colour order: PC colour 1 is
// blue, which the terminal numbers 4.
int AnsiOfPc(int pc_colour);
// The standard VGA text colours, which colour numbers 0-15 stand for in ANSI art.
extern const std::array<Rgb, 16> kVgaColours;
// The PC colour (0-15) whose standard VGA colour is nearest.
int NearestVgaColour(Rgb colour);
// The nearest of xterm's 240 colours 16-255; 0-15 are left out as they differ between terminals.
int Nearest256(Rgb colour);
// The colour xterm (and libvterm) shows for 256-colour index 16-255.
Rgb Xterm256Colour(int index);
// What the terminal is sent for a code: UTF-8 of its glyph, or in CP437 the byte itself, except
// for the codes a terminal may take as controls (00h-1Fh, 7Fh, 80h-9Fh), each sent as a
// look-alike.
std::string GlyphBytes(std::uint8_t code, Charset charset);
// Codes that show no glyph, only their background: a change of foreground never redraws them.
bool IsBlankGlyph(std::uint8_t code);

}  // namespace host
