/*
 * Finds the display adapter and text size, then reads, writes, shifts, fills and scrolls character
 * cells. DetectVideo sets the adapter, size and screen memory that the rest relies on; until it
 * runs they hold colour 80x25 defaults. ReadCell and WriteCell go straight to screen memory or
 * through the BIOS, as the console settings say, and inserting, deleting and filling are built on
 * them, while a scroll is a single BIOS call. Cell calls take 1-based screen positions, region
 * calls take 1-based window positions.
 */
#include "terminal/video.h"

#include <algorithm>

#include "shell/console.h"

namespace terminal {

namespace {

constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kColourSegment = 0xB800;

// Where the BIOS keeps the number of text rows on screen, less one.
constexpr std::uint16_t kBdaSegment = 0x40;
constexpr std::uint16_t kBdaRowsMinusOne = 0x84;

// Equipment word bits 4 and 5 both set: the machine started in 80x25 monochrome.
constexpr std::uint16_t kEquipmentMonoBits = 0x30;

constexpr std::uint8_t kDisplayCodeMcgaAnalog = 0x0C;
constexpr std::uint8_t kHighestKnownDisplayCode = 0x0B;

constexpr std::uint8_t kBlank = 32;

std::uint8_t video_adapter = AdapterNone;
std::uint8_t screen_columns = 80;
std::uint8_t screen_rows = 25;
FarAddress screen_memory{kColourSegment, 0};

// Shared by every cell and scroll call, so that none of them may run inside another.
shell::VideoRegs video_regs{};

// Code 0Ch lies above the highest known code 0Bh, so it must be tested first or it would end up as
// CGA. Codes up to 0Bh are returned unchanged, so the Adapter constants have to keep the BIOS
// numbering.
std::uint8_t DisplayCombinationAdapter(std::uint8_t code) {
  if (code == kDisplayCodeMcgaAnalog) return AdapterMcgaColor;
  if (code > kHighestKnownDisplayCode) return AdapterCga;
  return code;
}

// Without function 1Ah: an EGA answers its information call by changing BX; anything older is
// told apart by the equipment word.
std::uint8_t AdapterWithoutDisplayCombination() {
  shell::VideoRegs regs{};
  regs.ah = 0x12;
  regs.bh = 0x00;
  regs.bl = 0x10;
  shell::CallVideoBios(regs);
  // An EGA returns its memory size, 0 to 3, in BL, so 10h still standing there means that nothing
  // answered.
  if (regs.bh == 0x00 && regs.bl == 0x10) {
    bool mono = (shell::EquipmentWord() & kEquipmentMonoBits) == kEquipmentMonoBits;
    return mono ? AdapterMda : AdapterCga;
  }
  shell::VideoRegs again{};
  again.ah = 0x12;
  again.bl = 0x10;
  shell::CallVideoBios(again);
  return again.bh == 0 ? AdapterEgaColor : AdapterEgaMono;
}

bool MonochromeMemory(std::uint8_t adapter) {
  return adapter == AdapterMda || adapter == AdapterEgaMono || adapter == AdapterVgaMono ||
         adapter == AdapterMcgaMono;
}

bool CellsDirect() {
  return shell::ScreenDirect() && !shell::SnowGuard();
}

// The position must lie on the screen, counted from 1. A cell takes two bytes, character then
// attribute: with 80 columns, x 3 and y 2 give index 82 and byte offset 164.
std::uint8_t* CellAddress(std::uint8_t x, std::uint8_t y) {
  int index = (y - 1) * screen_columns + (x - 1);
  return shell::Memory(screen_memory.segment,
                       static_cast<std::uint16_t>(screen_memory.offset + index * 2));
}

// The BIOS counts rows and columns from 0. This overwrites AH, BH and DX of the shared registers,
// so results of an earlier call must be taken out first.
void SetBiosCursor(std::uint8_t x, std::uint8_t y) {
  video_regs.ah = 0x02;
  video_regs.bh = 0;
  video_regs.dh = static_cast<std::uint8_t>(y - 1);
  video_regs.dl = static_cast<std::uint8_t>(x - 1);
  shell::CallVideoBios(video_regs);
}

struct BiosCursor {
  std::uint8_t x = 1;
  std::uint8_t y = 1;
};

BiosCursor GetBiosCursor() {
  video_regs.ah = 0x03;
  video_regs.bh = 0;
  shell::CallVideoBios(video_regs);
  return {static_cast<std::uint8_t>(video_regs.dl + 1),
          static_cast<std::uint8_t>(video_regs.dh + 1)};
}

// The attribute is the high byte: character 41h in attribute 1Fh gives 1F41h, the same order the
// two bytes have in screen memory.
std::uint16_t Cell(std::uint8_t ch, std::uint8_t attr) {
  return static_cast<std::uint16_t>(attr << 8 | ch);
}

// The window's right edge as a 1-based screen column.
std::uint8_t RightEdge() {
  return static_cast<std::uint8_t>(shell::WindowBottomRight().column + 1);
}

struct Rectangle {
  std::uint8_t x1 = 1, y1 = 1, x2 = 1, y2 = 1;
};

// Window-relative corners to screen corners; only the far corner is held inside the window.
Rectangle ScreenRectangle(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  // The window corners are 0-based and the arguments 1-based, so a plain sum is already a 1-based
  // screen position: x1 1 in a window starting at column 10 gives 11. A far column of 69 holds x2
  // to 70.
  shell::WindowCorner origin = shell::WindowTopLeft();
  shell::WindowCorner far = shell::WindowBottomRight();
  Rectangle r;
  r.x1 = static_cast<std::uint8_t>(x1 + origin.column);
  r.x2 = static_cast<std::uint8_t>(x2 + origin.column);
  r.y1 = static_cast<std::uint8_t>(y1 + origin.row);
  r.y2 = static_cast<std::uint8_t>(y2 + origin.row);
  r.x2 = std::min<std::uint8_t>(r.x2, static_cast<std::uint8_t>(far.column + 1));
  r.y2 = std::min<std::uint8_t>(r.y2, static_cast<std::uint8_t>(far.row + 1));
  return r;
}

// An upside-down rectangle goes to the BIOS as it is; the BIOS decides what it makes of it.
void ScrollRegion(std::uint8_t function, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                  std::uint8_t y2, std::uint8_t lines) {
  Rectangle r = ScreenRectangle(x1, y1, x2, y2);
  video_regs.ah = function;
  // A count of 0 makes the BIOS clear the whole rectangle; BH is the attribute of the blank lines.
  video_regs.al = lines;
  video_regs.bh = shell::CurrentAttr();
  video_regs.ch = static_cast<std::uint8_t>(r.y1 - 1);
  video_regs.cl = static_cast<std::uint8_t>(r.x1 - 1);
  video_regs.dh = static_cast<std::uint8_t>(r.y2 - 1);
  video_regs.dl = static_cast<std::uint8_t>(r.x2 - 1);
  shell::CallVideoBios(video_regs);
}

}  // namespace

void DetectVideo() {
  shell::VideoRegs regs{};
  regs.ah = 0x1A;
  regs.al = 0x00;
  shell::CallVideoBios(regs);
  // AL comes back as 1Ah only from a BIOS that has this function; otherwise BL says nothing about
  // the adapter.
  if (regs.al == 0x1A) {
    video_adapter = DisplayCombinationAdapter(regs.bl);
  } else {
    video_adapter = AdapterWithoutDisplayCombination();
  }

  shell::VideoRegs mode{};
  mode.ah = 0x0F;
  shell::CallVideoBios(mode);
  // Function 0Fh returns the column count in AH, over the function number.
  screen_columns = mode.ah;

  screen_memory = {MonochromeMemory(video_adapter) ? kMonoSegment : kColourSegment, 0};

  // A stored 24 gives 25 rows. A stored 0 gives 1, and 255 wraps to 0; both fall under the limit
  // of 8 and become 25.
  screen_rows = static_cast<std::uint8_t>(*shell::Memory(kBdaSegment, kBdaRowsMinusOne) + 1);
  if (screen_rows < 8) screen_rows = 25;

  if (screen_columns < 40 || screen_columns > 132) screen_columns = 80;
  if (screen_rows > 66) screen_rows = 25;
}

std::uint8_t VideoAdapter() {
  return video_adapter;
}
std::uint8_t ScreenColumns() {
  return screen_columns;
}
std::uint8_t ScreenRows() {
  return screen_rows;
}
FarAddress ScreenMemory() {
  return screen_memory;
}

std::uint16_t ReadCell(std::uint8_t x, std::uint8_t y) {
  if (CellsDirect()) {
    const std::uint8_t* cell = CellAddress(x, y);
    return Cell(cell[0], cell[1]);
  }
  BiosCursor saved = GetBiosCursor();
  SetBiosCursor(x, y);
  video_regs.ah = 0x08;
  video_regs.bh = 0;
  shell::CallVideoBios(video_regs);
  // The result is copied before the cursor goes back, because SetBiosCursor reuses AH.
  std::uint16_t cell = Cell(video_regs.al, video_regs.ah);
  SetBiosCursor(saved.x, saved.y);
  return cell;
}

void WriteCell(std::uint8_t x, std::uint8_t y, std::uint16_t cell) {
  std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
  std::uint8_t attr = static_cast<std::uint8_t>(cell >> 8);
  if (CellsDirect()) {
    std::uint8_t* target = CellAddress(x, y);
    target[0] = ch;
    target[1] = attr;
    return;
  }
  // Function 09h writes at the cursor, so the cursor is moved to the cell and then put back where
  // the user had it.
  BiosCursor saved = GetBiosCursor();
  SetBiosCursor(x, y);
  video_regs.ah = 0x09;
  video_regs.al = ch;
  video_regs.bl = attr;
  video_regs.bh = 0;
  // CX is the repeat count, here 1, so that just this cell changes.
  video_regs.ch = 0;
  video_regs.cl = 1;
  shell::CallVideoBios(video_regs);
  SetBiosCursor(saved.x, saved.y);
}

void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) {
  int edge = RightEdge();
  // Runs from the right so that each cell is read before it is overwritten. With x 78 and edge 80,
  // 79 moves to 80 and 78 to 79; the old cell at the edge is lost.
  for (int i = edge; i >= x + 1; --i) {
    WriteCell(static_cast<std::uint8_t>(i), y, ReadCell(static_cast<std::uint8_t>(i - 1), y));
  }
  WriteCell(x, y, Cell(ch, shell::CurrentAttr()));
}

void DeleteCell(std::uint8_t x, std::uint8_t y) {
  int edge = RightEdge();
  // Runs from the left, the mirror of InsertCell, and leaves the edge cell free for the blank.
  // With x at the edge nothing moves and that cell is just blanked.
  for (int i = x; i <= edge - 1; ++i) {
    WriteCell(static_cast<std::uint8_t>(i), y, ReadCell(static_cast<std::uint8_t>(i + 1), y));
  }
  WriteCell(static_cast<std::uint8_t>(edge), y, Cell(kBlank, shell::CurrentAttr()));
}

void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                std::uint8_t ch) {
  Rectangle r = ScreenRectangle(x1, y1, x2, y2);
  std::uint16_t cell = Cell(ch, shell::CurrentAttr());
  // Both corners are included, and a rectangle whose near corner lies past the far one fills
  // nothing. The int counters can pass 255, where 8-bit ones would wrap and never end.
  for (int y = r.y1; y <= r.y2; ++y) {
    for (int x = r.x1; x <= r.x2; ++x) {
      WriteCell(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), cell);
    }
  }
}

void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                    std::uint8_t lines) {
  ScrollRegion(0x06, x1, y1, x2, y2, lines);
}

void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t lines) {
  ScrollRegion(0x07, x1, y1, x2, y2, lines);
}

}  // namespace terminal
