/*
 * Carries out the program's screen, keyboard, clock and port operations on the emulated PC. The
 * free functions at the end find the Console bound to the current thread and pass the call on, to
 * it or straight to its machine. Text goes directly into screen memory cell by cell, while the
 * cursor lives in the BIOS and is fetched before a write and stored after it. Start must run
 * first, since it sets the machine pointer through which screen, keys and clocks are reached.
 */
#include "program/console/console.h"

#include <cstring>

#include "pc/machine.h"
#include "program/console/this_run.h"

namespace console {

namespace {

// The BIOS bell: 1193182 / 1331 Hz for 31/64 of a second.
constexpr int kBellHz = 896;
constexpr int kBellMs = 484;

constexpr std::uint16_t kBdaSegment = 0x40;
// The BIOS keeps the last row's number here, so a 25-row screen reads 24.
constexpr std::uint16_t kBdaRowsMinusOne = 0x84;

// Aborts the program when no Console is bound to this thread.
Console& TheConsole() {
  return ThisRun<Console>::Get();
}

}  // namespace

void Console::Start(pc::Machine& machine) {
  machine_ = &machine;
  VideoRegs regs;
  regs.ah = 0x0F;
  machine_->CallVideoBios(regs);
  // Bit 7 of the mode number is only the flag for keeping screen memory, so it is dropped before
  // comparing.
  std::uint8_t mode = regs.al & 0x7F;
  bool text_mode = mode <= 3 || mode == 7;
  if (!text_mode) SetVideoMode(3);
  SetWholeScreenWindow();
  // Needs the window set up first: CellOffset uses the column count and ReadCell the segment found
  // there.
  Position at = Cursor();
  // The attribute is the cell's high byte, and 7Fh strips blink: a cell of 8720h gives attribute
  // 07h.
  current_attr_ = static_cast<std::uint8_t>(
      (ReadCell(text_segment_, CellOffset(at.column, at.row)) >> 8) & 0x7F);
  // Only a CGA leaves the font-information call unanswered, and only its memory snows.
  VideoRegs font;
  font.ah = 0x11;
  font.al = 0x30;
  font.bh = 0;
  // Zeroed beforehand so that a BIOS that ignores the call leaves 0; one that answers puts the
  // last row's number here.
  font.dl = 0;
  machine_->CallVideoBios(font);
  snow_guard_ = (mode <= 3) && font.dl == 0;
  break_check_ = true;
  pending_scan_ = 0;
}

// The result is 0-based and counts from the screen's corner, not the window's.
Console::Position Console::Cursor() {
  VideoRegs regs;
  regs.ah = 0x03;
  regs.bh = 0;
  machine_->CallVideoBios(regs);
  return {regs.dl, regs.dh};
}

void Console::SetCursor(Position at) {
  VideoRegs regs;
  regs.ah = 0x02;
  regs.bh = 0;
  regs.dl = static_cast<std::uint8_t>(at.column);
  regs.dh = static_cast<std::uint8_t>(at.row);
  machine_->CallVideoBios(regs);
}

void Console::MoveCursor(int column, int row) {
  int width = bottom_right_.column - top_left_.column + 1;
  int height = bottom_right_.row - top_left_.row + 1;
  // An outside target leaves the cursor where it was. In an 80x25 window, 80,25 is the last valid
  // one and becomes 79,24.
  if (column < 1 || row < 1 || column > width || row > height) return;
  SetCursor({top_left_.column + column - 1, top_left_.row + row - 1});
}

// On a CGA, touching screen memory outside the horizontal retrace shows as snow.
void Console::AwaitSnowFreeMoment() {
  if (!snow_guard_) return;
  // Sits out a blanking period already under way, then waits for the next to begin, so the write
  // gets a whole period and not the tail of one.
  machine_->WaitStatus(pc::kStatusDisplayOff, true);
  machine_->WaitStatus(pc::kStatusDisplayOff, false);
}

std::uint16_t Console::ReadCell(std::uint16_t segment, std::uint16_t offset) {
  const std::uint8_t* cell = machine_->Memory(segment, offset);
  // Character in the low byte, attribute in the high one: 'A' in attribute 1Fh reads as 1F41h.
  return static_cast<std::uint16_t>(cell[1] << 8 | cell[0]);
}

void Console::WriteCell(std::uint16_t segment, std::uint16_t offset, std::uint8_t ch,
                        std::uint8_t attr) {
  std::uint8_t* cell = machine_->Memory(segment, offset);
  cell[0] = ch;
  cell[1] = attr;
}

void Console::ScrollWindowUp(std::uint8_t lines) {
  VideoRegs regs;
  regs.ah = 0x06;
  // A count of 0 makes the BIOS blank the whole window, which is what ClearWindow relies on. Freed
  // lines take the current attribute.
  regs.al = lines;
  regs.bh = current_attr_;
  regs.cl = top_left_.column;
  regs.ch = top_left_.row;
  regs.dl = bottom_right_.column;
  regs.dh = bottom_right_.row;
  machine_->CallVideoBios(regs);
}

// On the bottom row the position stays and the text moves up instead.
void Console::LineFeed(Position& at) {
  if (at.row < bottom_right_.row) {
    ++at.row;
  } else {
    ScrollWindowUp(1);
  }
}

// Holds up the caller, and the rest of the text being written, until the tone ends.
void Console::Bell() {
  machine_->SetSpeaker(kBellHz);
  machine_->WaitMs(kBellMs);
  machine_->SetSpeaker(0);
}

// One character; the cursor is put back once per write, by the caller.
void Console::PutChar(std::uint8_t ch, Position& at) {
  switch (ch) {
    case 7:
      Bell();
      break;
    case 8:
      // Moves back without erasing, and stops at the window's left edge.
      if (at.column > top_left_.column) --at.column;
      break;
    case 10:
      LineFeed(at);
      break;
    case 13:
      at.column = top_left_.column;
      break;
    default:
      AwaitSnowFreeMoment();
      WriteCell(text_segment_, CellOffset(at.column, at.row), ch, current_attr_);
      // The wrap comes at once, not with the next character, so filling the bottom right cell
      // scrolls the window.
      if (++at.column > bottom_right_.column) {
        at.column = top_left_.column;
        LineFeed(at);
      }
      break;
  }
}

void Console::Write(std::string_view text, bool line_end) {
  Position at = Cursor();
  for (char c : text) PutChar(static_cast<std::uint8_t>(c), at);
  // A text that just fills the row has already wrapped, so its line end leaves an empty row below
  // it.
  if (line_end) {
    PutChar(13, at);
    PutChar(10, at);
  }
  SetCursor(at);
}

void Console::ClearWindow() {
  ScrollWindowUp(0);
  SetCursor({top_left_.column, top_left_.row});
}

// Fills cells directly instead of using PutChar, so clearing the last column neither wraps nor
// scrolls, and the cursor stays put.
void Console::ClearLineEnd() {
  const Position at = Cursor();
  for (int column = at.column; column <= bottom_right_.column; ++column) {
    AwaitSnowFreeMoment();
    WriteCell(text_segment_, CellOffset(column, at.row), ' ', current_attr_);
  }
}

bool Console::KeyWaiting() {
  // The second half of a cursor or function key counts as waiting, though the machine's buffer may
  // be empty.
  return pending_scan_ != 0 || machine_->KeyAvailable();
}

std::uint8_t Console::TakeKey() {
  if (pending_scan_ != 0) {
    std::uint8_t scan = pending_scan_;
    pending_scan_ = 0;
    return scan;
  }
  pc::KeyEntry key = machine_->TakeKeyEntry();
  // Character 0 marks a key without a character. Its scan code is held for the next call, which
  // returns it without waiting; a caller that gets 0 must call again to learn the key.
  if (key.character == 0) pending_scan_ = key.scan;
  return key.character;
}

void Console::SetWholeScreenWindow() {
  VideoRegs regs;
  regs.ah = 0x0F;
  machine_->CallVideoBios(regs);
  // Also the row stride in CellOffset: with 80 columns, column 5 of row 2 lies at 2 * (2 * 80 + 5)
  // = 330.
  screen_columns_ = regs.ah;
  text_segment_ = regs.al == 7 ? 0xB000 : 0xB800;
  int rows = *machine_->Memory(kBdaSegment, kBdaRowsMinusOne) + 1;
  top_left_ = {0, 0};
  bottom_right_ = {static_cast<std::uint8_t>(screen_columns_ - 1),
                   static_cast<std::uint8_t>(rows - 1)};
}

void Console::SetVideoMode(int mode) {
  VideoRegs regs;
  regs.ah = 0x00;
  regs.al = static_cast<std::uint8_t>(mode);
  machine_->CallVideoBios(regs);
  // The new mode may change the columns, rows or segment, so the window is measured again.
  SetWholeScreenWindow();
}

// Copies 80 x 25 cells of 2 bytes from the top of screen memory, whatever the window. Cursor and
// current attribute are not part of the copy.
void Console::SaveScreen(ScreenCopy& copy) {
  std::memcpy(copy.data(), machine_->Memory(text_segment_, 0), copy.size());
}

void Console::RestoreScreen(const ScreenCopy& copy) {
  std::memcpy(machine_->Memory(text_segment_, 0), copy.data(), copy.size());
}

void ConsoleStart(pc::Machine& machine) {
  TheConsole().Start(machine);
}

std::uint8_t CurrentAttr() {
  return TheConsole().CurrentAttr();
}
void SetCurrentAttr(std::uint8_t attr) {
  TheConsole().SetCurrentAttr(attr);
}
WindowCorner WindowTopLeft() {
  return TheConsole().TopLeft();
}
WindowCorner WindowBottomRight() {
  return TheConsole().BottomRight();
}

bool SnowGuard() {
  return TheConsole().SnowGuard();
}
bool BreakCheck() {
  return TheConsole().BreakCheck();
}
void SetBreakCheck(bool on) {
  TheConsole().SetBreakCheck(on);
}

void MoveCursor(int column, int row) {
  TheConsole().MoveCursor(column, row);
}
// The inverse of MoveCursor's mapping: screen column 79 in a full window gives 80.
int CursorColumn() {
  return TheConsole().Cursor().column - TheConsole().TopLeft().column + 1;
}
int CursorRow() {
  return TheConsole().Cursor().row - TheConsole().TopLeft().row + 1;
}

void SetForeground(int colour) {
  const std::uint8_t attr = TheConsole().CurrentAttr();
  // Keeps background bits 4-6 and replaces the colour and blink: 17h with colour 14 becomes 1Eh. A
  // colour without 128 turns blink off.
  TheConsole().SetCurrentAttr(static_cast<std::uint8_t>((attr & 0x70) | (colour & 0x8F)));
}

void SetBackground(int colour) {
  const std::uint8_t attr = TheConsole().CurrentAttr();
  // Keeps colour and blink: 1Eh with background 4 becomes 4Eh.
  TheConsole().SetCurrentAttr(static_cast<std::uint8_t>((attr & 0x8F) | ((colour & 0x07) << 4)));
}

void ConWrite(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  TheConsole().Write(std::string_view(&c, 1), false);
}
void ConWrite(std::string_view text) {
  TheConsole().Write(text, false);
}
void ConWriteLine(std::string_view text) {
  TheConsole().Write(text, true);
}
void ClearWindow() {
  TheConsole().ClearWindow();
}
void ClearLineEnd() {
  TheConsole().ClearLineEnd();
}

bool KeyWaiting() {
  return TheConsole().KeyWaiting();
}
std::uint8_t TakeKey() {
  return TheConsole().TakeKey();
}
// Reads the keyboard port without taking a key, so the same code comes back until another key or
// ClearScanCode replaces it.
std::uint8_t LastScanCode() {
  return TheConsole().Machine().In(0x60);
}
void ClearScanCode() {
  TheConsole().Machine().Out(0x60, 0);
}

void WaitMs(int ms) {
  TheConsole().Machine().WaitMs(ms);
}

void WaitMsThenSave(int ms) {
  TheConsole().Machine().WaitMsThenSave(ms);
}

void WaitPort(std::uint16_t port, std::uint8_t mask, bool while_set) {
  // Only the input status register changes by itself; waiting on any other port would never end.
  if (port == 0x3DA) TheConsole().Machine().WaitStatus(mask, while_set);
}

void SpeakerOn(int freq_hz) {
  TheConsole().Machine().SetSpeaker(freq_hz);
}
void SpeakerOff() {
  TheConsole().Machine().SetSpeaker(0);
}

// Reads the clock separately from NowTime, so a date and time fetched around midnight can belong
// to different days.
DateParts TodayDate() {
  pc::DosDateTime now = TheConsole().Machine().DosClock();
  return {now.year, now.month, now.day, now.weekday};
}

TimeParts NowTime() {
  pc::DosDateTime now = TheConsole().Machine().DosClock();
  return {now.hour, now.minute, now.second, now.hundredths};
}

void CallVideoBios(VideoRegs& regs) {
  TheConsole().Machine().CallVideoBios(regs);
}
std::uint16_t EquipmentWord() {
  return TheConsole().Machine().EquipmentWord();
}
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  return *TheConsole().Machine().Memory(segment, offset);
}
std::uint16_t ReadScreenCell(std::uint16_t segment, std::uint16_t offset) {
  return TheConsole().ReadCell(segment, offset);
}
// Unlike PutChar, this does not wait for the retrace, move the cursor or use the current
// attribute.
void WriteScreenCell(std::uint16_t segment, std::uint16_t offset, std::uint8_t ch,
                     std::uint8_t attr) {
  TheConsole().WriteCell(segment, offset, ch, attr);
}
std::uint8_t PortIn(std::uint16_t port) {
  return TheConsole().Machine().In(port);
}
void PortOut(std::uint16_t port, std::uint8_t value) {
  TheConsole().Machine().Out(port, value);
}
void SetVideoMode(int mode) {
  TheConsole().SetVideoMode(mode);
}

void SaveScreen(ScreenCopy& copy) {
  TheConsole().SaveScreen(copy);
}
void RestoreScreen(const ScreenCopy& copy) {
  TheConsole().RestoreScreen(copy);
}

std::int64_t MachineTime() {
  return TheConsole().Machine().Now();
}
pc::SoundDevice* SoundDevice() {
  return TheConsole().Machine().AttachedSound();
}

}  // namespace console
