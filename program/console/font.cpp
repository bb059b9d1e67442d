/*
 * Passes the program's glyphs and cursor shapes to the video BIOS through register blocks. Loading
 * the font ends by hiding the cursor, which then stays off until ShowFieldCursor gives it a shape
 * again.
 */
#include "program/console/font.h"

#include "program/console/console.h"

namespace console {

namespace {

constexpr std::uint8_t kBytesPerGlyph = 16;
constexpr std::uint8_t kFontBlock = 0;
constexpr int kGlyphCount = 256;
constexpr int kFirstCode = 0;

constexpr std::uint8_t kFieldCursorStart = 12;
constexpr std::uint8_t kFieldCursorEnd = 13;
constexpr std::uint8_t kCursorOff = 0x20;  // start line bit 5

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  VideoRegs regs;
  regs.ah = 0x01;
  regs.ch = start;
  regs.cl = end;
  CallVideoBios(regs);
}

}  // namespace

void LoadScreenFont() {
  VideoRegs regs;
  regs.ah = 0x11;
  regs.al = 0x10;  // load a user font and recompute the character height for it
  regs.bh = kBytesPerGlyph;
  regs.bl = kFontBlock;
  // The BIOS takes the count as one 16-bit number in CX: 256 glyphs make CH 1 and CL 0.
  regs.ch = kGlyphCount >> 8;
  regs.cl = kGlyphCount & 0xFF;
  regs.dh = kFirstCode >> 8;
  regs.dl = kFirstCode & 0xFF;
  regs.table = ScreenFont.data();
  CallVideoBios(regs);
  HideCursor();
}

void ShowFieldCursor() {
  SetCursorShape(kFieldCursorStart, kFieldCursorEnd);
}

void HideCursor() {
  SetCursorShape(kCursorOff, 0);
}

}  // namespace console
