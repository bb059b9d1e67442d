/*
 * Joins the interpreter and the music player to the console. Text goes from the free procedures to
 * the run's interpreter, which draws through ConsoleSink, and the sink passes the drawing calls on
 * to the console unchanged. Music takes a longer way: the sink's PlayMusic calls the free
 * PlayMusic, which uses the run's player, and that player sounds its notes through the same sink
 * object.
 */
#include "program/ansi/console_terminal.h"

#include "program/console/console.h"
#include "program/console/this_run.h"
#include "program/console/video.h"

namespace ansi {

void ConsoleSink::Write(std::uint8_t ch) {
  console::ConWrite(ch);
}
void ConsoleSink::WriteText(std::string_view text) {
  console::ConWrite(text);
}
void ConsoleSink::NewLine() {
  console::ConWriteLine();
}
void ConsoleSink::MoveCursor(int column, int row) {
  console::MoveCursor(column, row);
}
int ConsoleSink::CursorColumn() {
  return console::CursorColumn();
}
int ConsoleSink::CursorRow() {
  return console::CursorRow();
}
void ConsoleSink::SetCurrentAttr(std::uint8_t attr) {
  console::SetCurrentAttr(attr);
}
void ConsoleSink::ClearWindow() {
  console::ClearWindow();
}
void ConsoleSink::ClearLineEnd() {
  console::ClearLineEnd();
}
std::uint8_t ConsoleSink::ScreenColumns() {
  return console::ScreenColumns();
}
std::uint8_t ConsoleSink::ScreenRows() {
  return console::ScreenRows();
}
void ConsoleSink::InsertCell(std::uint8_t x, std::uint8_t y, std::uint8_t ch) {
  console::InsertCell(x, y, ch);
}
void ConsoleSink::DeleteCell(std::uint8_t x, std::uint8_t y) {
  console::DeleteCell(x, y);
}
void ConsoleSink::FillRegion(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                             std::uint8_t ch) {
  console::FillRegion(x1, y1, x2, y2, ch);
}
void ConsoleSink::ScrollRegionUp(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                                 std::uint8_t lines) {
  console::ScrollRegionUp(x1, y1, x2, y2, lines);
}
void ConsoleSink::ScrollRegionDown(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                                   std::uint8_t y2, std::uint8_t lines) {
  console::ScrollRegionDown(x1, y1, x2, y2, lines);
}
// The ansi:: is needed: a bare PlayMusic would find this member first and call itself without end.
void ConsoleSink::PlayMusic(std::string_view text) {
  ansi::PlayMusic(text);
}

void ConsoleSink::SpeakerOn(int freq_hz) {
  console::SpeakerOn(freq_hz);
}
void ConsoleSink::SpeakerOff() {
  console::SpeakerOff();
}
void ConsoleSink::WaitMs(int ms) {
  console::WaitMs(ms);
}
bool ConsoleSink::KeyWaiting() {
  return console::KeyWaiting();
}
// Play calls this before it reads its text, so even an empty text switches the checking off.
void ConsoleSink::SwitchBreakCheckOff() {
  console::SetBreakCheck(false);
}

namespace {

// Looked up afresh on each call, so no reference to one run's terminal is kept here.
AnsiInterpreter& Interpreter() {
  return console::ThisRun<ConsoleTerminal>::Get().interpreter;
}
AnsiMusicPlayer& Player() {
  return console::ThisRun<ConsoleTerminal>::Get().player;
}

}  // namespace

void AnsiPutChar(std::uint8_t ch) {
  Interpreter().PutChar(ch);
}
void AnsiWrite(std::string_view text) {
  Interpreter().Write(text);
}
void AnsiWriteLn(std::string_view text) {
  Interpreter().WriteLn(text);
}
void AnsiReset() {
  Interpreter().Reset();
}

void PlayMusic(std::string_view text) {
  Player().Play(text);
}
// A null hook puts KeepPlaying back; otherwise the hook stays for later texts until replaced or
// ResetSettings runs.
void SetMusicKeyHook(MusicKeyHookProc hook) {
  Player().SetKeyHook(hook);
}

}  // namespace ansi
