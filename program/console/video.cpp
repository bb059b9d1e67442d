#include "program/console/video.h"

#include <algorithm>

#include "program/console/console.h"
#include "program/console/this_run.h"

namespace console {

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

VideoLayer& Video() {
  return ThisRun<VideoLayer>::Get();
}

std::uint8_t DisplayCombinationAdapter(std::uint8_t code) {
  if (code == kDisplayCodeMcgaAnalog) return AdapterMcgaColor;
  if (code > kHighestKnownDisplayCode) return AdapterCga;
  return code;
}

// Without function 1Ah: an EGA answers its information call by changing BX; anything older is
// told apart by the equipment word.
std::uint8_t AdapterWithoutDisplayCombination() {
  VideoRegs regs{};
  regs.ah = 0x12;
  regs.bh = 0x00;
  regs.bl = 0x10;
  CallVideoBios(regs);
  if (regs.bh == 0x00 && regs.bl == 0x10) {
    bool mono = (EquipmentWord() & kEquipmentMonoBits) == kEquipmentMonoBits;
    return mono ? AdapterMda : AdapterCga;
  }
  VideoRegs again{};
  again.ah = 0x12;
  again.bl = 0x10;
  CallVideoBios(again);
  return again.bh == 0 ? AdapterEgaColor : AdapterEgaMono;
}

bool MonochromeMemory(std::uint8_t adapter) {
  return adapter == AdapterMda || adapter == AdapterEgaMono || adapter == AdapterVgaMono ||
         adapter == AdapterMcgaMono;
}

bool CellsDirect() {
  return !SnowGuard();
}

std::uint16_t CellOffset(std::uint8_t x, std::uint8_t y) {
  int index = (y - 1) * Video().columns + (x - 1);
  return static_cast<std::uint16_t>(Video().memory.offset + index * 2);
}

void SetBiosCursor(std::uint8_t x, std::uint8_t y) {
  Video().regs.ah = 0x02;
  Video().regs.bh = 0;
  Video().regs.dh = static_cast<std::uint8_t>(y - 1);
  Video().regs.dl = static_cast<std::uint8_t>(x - 1);
  CallVideoBios(Video().regs);
}

struct BiosCursor {
  std::uint8_t x = 1;
  std::uint8_t y = 1;
};

BiosCursor GetBiosCursor() {
  Video().regs.ah = 0x03;
  Video().regs.bh = 0;
  CallVideoBios(Video().regs);
  return {static_cast<std::uint8_t>(Video().regs.dl + 1),
          static_cast<std::uint8_t>(Video().regs.dh + 1)};
}

std::uint16_t Cell(std::uint8_t ch, std::uint8_t attr) {
  return static_cast<std::uint16_t>(attr << 8 | ch);
}

// The window's right edge as a 1-based screen column.
std::uint8_t RightEdge() {
  return static_cast<std::uint8_t>(WindowBottomRight().column + 1);
}

struct Rectangle {
  std::uint8_t x1 = 1, y1 = 1, x2 = 1, y2 = 1;
};

// Window-relative corners to screen corners; only the far corner is held inside the window.
Rectangle ScreenRectangle(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  WindowCorner origin = WindowTopLeft();
  WindowCorner far = WindowBottomRight();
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
  Video().regs.ah = function;
  Video().regs.al = lines;
  Video().regs.bh = CurrentAttr();
  Video().regs.ch = static_cast<std::uint8_t>(r.y1 - 1);
  Video().regs.cl = static_cast<std::uint8_t>(r.x1 - 1);
  Video().regs.dh = static_cast<std::uint8_t>(r.y2 - 1);
  Video().regs.dl = static_cast<std::uint8_t>(r.x2 - 1);
  CallVideoBios(Video().regs);
}

}  // namespace

void DetectVideo() {
  VideoRegs regs{};
  regs.ah = 0x1A;
  regs.al = 0x00;
  CallVideoBios(regs);
  if (regs.al == 0x1A) {
    Video().adapter = DisplayCombinationAdapter(regs.bl);
  } else {
    Video().adapter = AdapterWithoutDisplayCombination();
  }

  VideoRegs mode{};
  mode.ah = 0x0F;
  CallVideoBios(mode);
  Video().columns = mode.ah;

  Video().memory = {MonochromeMemory(Video().adapter) ? kMonoSegment : kColourSegment, 0};

  Video().rows = static_cast<std::uint8_t>(PeekByte(kBdaSegment, kBdaRowsMinusOne) + 1);
  if (Video().rows < 8) Video().rows = 25;

  if (Video().columns < 40 || Video().columns > 132) Video().columns = 80;
  if (Video().rows > 66) Video().rows = 25;
}

std::uint8_t VideoAdapter() {
  return Video().adapter;
}
std::uint8_t ScreenColumns() {
  return Video().columns;
}
std::uint8_t ScreenRows() {
  return Video().rows;
}
FarAddress ScreenMemory() {
  return Video().memory;
}

std::uint16_t ReadCell(std::uint8_t x, std::uint8_t y) {
  if (CellsDirect()) return ReadScreenCell(Video().memory.segment, CellOffset(x, y));
  BiosCursor saved = GetBiosCursor();
  SetBiosCursor(x, y);
  Video().regs.ah = 0x08;
  Video().regs.bh = 0;
  CallVideoBios(Video().regs);
  std::uint16_t cell = Cell(Video().regs.al, Video().regs.ah);
  SetBiosCursor(saved.x, saved.y);
  return cell;
}

void WriteCell(std::uint8_t x, std::uint8_t y, std::uint16_t cell) {
  std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
  std::uint8_t attr = static_cast<std::uint8_t>(cell >> 8);
  if (CellsDirect()) {
    WriteScreenCell(Video().memory.segment, CellOffset(x, y), ch, attr);
    return;
  }
  BiosCursor saved = GetBiosCursor();
  SetBiosCursor(x, y);
  Video().regs.ah = 0x09;
  Video().regs.al = ch;
  Video().regs.bl = attr;
  Video().regs.bh = 0;
  Video().regs.ch = 0;
  Video().regs.cl = 1;
  CallVideoBios(Video().regs);
  SetBiosCursor(saved.x, saved.y);
}

void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) {
  int edge = RightEdge();
  for (int i = edge; i >= x + 1; --i) {
    WriteCell(static_cast<std::uint8_t>(i), y, ReadCell(static_cast<std::uint8_t>(i - 1), y));
  }
  WriteCell(x, y, Cell(ch, CurrentAttr()));
}

void DeleteCell(std::uint8_t x, std::uint8_t y) {
  int edge = RightEdge();
  for (int i = x; i <= edge - 1; ++i) {
    WriteCell(static_cast<std::uint8_t>(i), y, ReadCell(static_cast<std::uint8_t>(i + 1), y));
  }
  WriteCell(static_cast<std::uint8_t>(edge), y, Cell(kBlank, CurrentAttr()));
}

void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                std::uint8_t ch) {
  Rectangle r = ScreenRectangle(x1, y1, x2, y2);
  std::uint16_t cell = Cell(ch, CurrentAttr());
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

}  // namespace console
