// The program's terminal and music player: one interpreter and one player for the whole run,
// drawing and playing through the console and the cell layer under it.
#include "program/ansi/ansi.h"
#include "program/ansi/ansi_music.h"
#include "program/console/console.h"
#include "program/console/video.h"

namespace ansi {

namespace {

class ConsoleSink : public AnsiSink, public MusicSink {
 public:
  void Write(std::uint8_t ch) override { console::ConWrite(ch); }
  void WriteText(std::string_view text) override { console::ConWrite(text); }
  void NewLine() override { console::ConWriteLine(); }
  void MoveCursor(int column, int row) override { console::MoveCursor(column, row); }
  int CursorColumn() override { return console::CursorColumn(); }
  int CursorRow() override { return console::CursorRow(); }
  void SetCurrentAttr(std::uint8_t attr) override { console::SetCurrentAttr(attr); }
  void ClearWindow() override { console::ClearWindow(); }
  void ClearLineEnd() override { console::ClearLineEnd(); }
  std::uint8_t ScreenColumns() override { return console::ScreenColumns(); }
  std::uint8_t ScreenRows() override { return console::ScreenRows(); }
  void InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) override {
    console::InsertCell(x, y, ch);
  }
  void DeleteCell(std::uint8_t x, std::uint8_t y) override { console::DeleteCell(x, y); }
  void FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  std::uint8_t ch) override {
    console::FillRegion(x1, y1, x2, y2, ch);
  }
  void ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                      std::uint8_t lines) override {
    console::ScrollRegionUp(x1, y1, x2, y2, lines);
  }
  void ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                        std::uint8_t lines) override {
    console::ScrollRegionDown(x1, y1, x2, y2, lines);
  }
  void PlayMusic(std::string_view text) override { ansi::PlayMusic(text); }

  void SpeakerOn(int freq_hz) override { console::SpeakerOn(freq_hz); }
  void SpeakerOff() override { console::SpeakerOff(); }
  void WaitMs(int ms) override { console::WaitMs(ms); }
  bool KeyWaiting() override { return console::KeyWaiting(); }
  void SwitchBreakCheckOff() override { console::SetBreakCheck(false); }
};

ConsoleSink console_sink;
AnsiInterpreter interpreter(console_sink);
AnsiMusicPlayer player(console_sink);

}  // namespace

void AnsiPutChar(std::uint8_t ch) {
  interpreter.PutChar(ch);
}
void AnsiWrite(std::string_view text) {
  interpreter.Write(text);
}
void AnsiWriteLn(std::string_view text) {
  interpreter.WriteLn(text);
}
void AnsiReset() {
  interpreter.Reset();
}
void SetAnsiMusicEnabled(bool on) {
  interpreter.SetMusicEnabled(on);
}
AnsiStateKind AnsiState() {
  return interpreter.State();
}
std::uint8_t AnsiAttr() {
  return interpreter.Attr();
}
bool AnsiInsertMode() {
  return interpreter.InsertMode();
}

void PlayMusic(std::string_view text) {
  player.Play(text);
}
void SetMusicKeyHook(MusicKeyHookProc hook) {
  player.SetKeyHook(hook);
}
int MusicOctave() {
  return player.Octave();
}
int MusicLength() {
  return player.Length();
}
int MusicTempo() {
  return player.Tempo();
}
int MusicStyle() {
  return player.Style();
}
void ResetMusicSettings() {
  player.ResetSettings();
}

}  // namespace ansi
