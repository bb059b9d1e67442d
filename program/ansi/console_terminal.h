// The program's terminal and music player, of one run (a part of shell::Program): one interpreter
// and one player, drawing and playing through the console and the cell layer under it. The
// procedures of ansi.h and ansi_music.h are their operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "program/ansi/ansi.h"
#include "program/ansi/ansi_music.h"

namespace ansi {

class ConsoleSink : public AnsiSink, public MusicSink {
 public:
  void Write(std::uint8_t ch) override;
  void WriteText(std::string_view text) override;
  void NewLine() override;
  void MoveCursor(int column, int row) override;
  int CursorColumn() override;
  int CursorRow() override;
  void SetCurrentAttr(std::uint8_t attr) override;
  void ClearWindow() override;
  void ClearLineEnd() override;
  std::uint8_t ScreenColumns() override;
  std::uint8_t ScreenRows() override;
  void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) override;
  void DeleteCell(std::uint8_t x, std::uint8_t y) override;
  void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  std::uint8_t ch) override;
  void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t lines) override;
  void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                        std::uint8_t lines) override;
  void PlayMusic(std::string_view text) override;

  void SpeakerOn(int freq_hz) override;
  void SpeakerOff() override;
  void WaitMs(int ms) override;
  bool KeyWaiting() override;
  void SwitchBreakCheckOff() override;
};

struct ConsoleTerminal {
  ConsoleSink sink;
  AnsiInterpreter interpreter{sink};
  AnsiMusicPlayer player{sink};
};

}  // namespace ansi
