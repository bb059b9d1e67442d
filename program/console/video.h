// The video adapter and the cell operations under the terminal: which adapter is there, the size
// and place of the text screen, single cells, insert and delete within a row, rectangles.
#pragma once

#include <cstdint>

#include "pc/video_regs.h"

namespace console {

// Display combination codes of the video BIOS.
inline constexpr std::uint8_t AdapterNone = 0, AdapterMda = 1, AdapterCga = 2, AdapterEgaColor = 4,
                              AdapterEgaMono = 5, AdapterPga = 6, AdapterVgaMono = 7,
                              AdapterVgaColor = 8, AdapterMcgaColor = 10, AdapterMcgaMono = 11;

struct FarAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// What DetectVideo found, fixed for the run: the video layer of one run (a part of shell::Program).
struct VideoLayer {
  std::uint8_t adapter = AdapterNone;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  FarAddress memory{0xB800, 0};  // colour text memory
  // Shared by every cell and scroll call, so that none of them may run inside another.
  pc::VideoRegs regs{};
};

void DetectVideo();
std::uint8_t VideoAdapter();
std::uint8_t ScreenColumns();
std::uint8_t ScreenRows();
FarAddress ScreenMemory();

// Screen coordinates, 1-based. A cell is the character in the low byte, the attribute in the high.
std::uint16_t ReadCell(std::uint8_t x, std::uint8_t y);
void WriteCell(std::uint8_t x, std::uint8_t y, std::uint16_t cell);
void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch);
void DeleteCell(std::uint8_t x, std::uint8_t y);

// Window-relative coordinates, 1-based, both corners included.
void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                std::uint8_t ch);
void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                    std::uint8_t lines);
void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t lines);

}  // namespace console
