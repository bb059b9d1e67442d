// What the terminal draws with: the console's operations and the window cell operations under
// them, and the speaker for its music. The interpreter and the music player know nothing else of
// the machine, so that either can be driven by anything that offers these.
#pragma once

#include <cstdint>
#include <string_view>

namespace ansi {

class AnsiSink {
 public:
  virtual ~AnsiSink() = default;

  // At the cursor in the current attribute, advancing; as the console writes them.
  virtual void Write(std::uint8_t ch) = 0;
  virtual void WriteText(std::string_view text) = 0;
  virtual void NewLine() = 0;                        // CR LF through the console
  virtual void MoveCursor(int column, int row) = 0;  // 1-based; outside the window: ignored
  virtual int CursorColumn() = 0;
  virtual int CursorRow() = 0;
  virtual void SetCurrentAttr(std::uint8_t attr) = 0;
  virtual void ClearWindow() = 0;   // in the current attribute, cursor to 1,1
  virtual void ClearLineEnd() = 0;  // from the cursor to the window's edge

  // The cell layer: screen coordinates for cells, window-relative for rectangles, both 1-based.
  virtual std::uint8_t ScreenColumns() = 0;
  virtual std::uint8_t ScreenRows() = 0;
  virtual void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) = 0;
  virtual void DeleteCell(std::uint8_t x, std::uint8_t y) = 0;
  virtual void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                          std::uint8_t ch) = 0;
  virtual void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                              std::uint8_t lines) = 0;
  virtual void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                                std::uint8_t lines) = 0;

  // An ANSI music sequence, played to its end before the call returns.
  virtual void PlayMusic(std::string_view text) = 0;
};

// What the ANSI music player plays on.
class MusicSink {
 public:
  virtual ~MusicSink() = default;
  virtual void SpeakerOn(int freq_hz) = 0;
  virtual void SpeakerOff() = 0;
  virtual void WaitMs(int ms) = 0;
  virtual bool KeyWaiting() = 0;
  // Playing music turns Ctrl-Break checking off for good.
  virtual void SwitchBreakCheckOff() = 0;
};

}  // namespace ansi
