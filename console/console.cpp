#include "shell/console.h"

#include <cstring>

#include "pc/machine.h"

namespace shell {

namespace {

// The BIOS bell: 1193182 / 1331 Hz for 31/64 of a second.
constexpr int kBellHz = 896;
constexpr int kBellMs = 484;

pc::Machine* machine = nullptr;
std::uint8_t current_attr = 7;
WindowCorner window_top_left{}, window_bottom_right{79, 24};
bool screen_direct = true, snow_guard = false, break_check = true;
int cursor_column = 0, cursor_row = 0;  // 0-based screen coordinates
std::uint8_t pending_scan = 0;          // the second character of a cursor or function key
std::uint16_t text_segment = 0xB800;
int screen_columns = 80;

std::uint8_t* CellAt(int column, int row) {
  return machine->Memory(text_segment,
                         static_cast<std::uint16_t>(2 * (row * screen_columns + column)));
}

// On a CGA, touching screen memory outside the horizontal retrace shows as snow.
void AwaitSnowFreeMoment() {
  if (!snow_guard) return;
  machine->WaitStatus(pc::kStatusDisplayOff, true);
  machine->WaitStatus(pc::kStatusDisplayOff, false);
}

void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  AwaitSnowFreeMoment();
  std::uint8_t* cell = CellAt(column, row);
  cell[0] = ch;
  cell[1] = attr;
}

void SyncHardwareCursor() {
  VideoRegs regs;
  regs.ah = 0x02;
  regs.bh = 0;
  regs.dl = static_cast<std::uint8_t>(cursor_column);
  regs.dh = static_cast<std::uint8_t>(cursor_row);
  machine->CallVideoBios(regs);
}

void ReadHardwareCursor() {
  VideoRegs regs;
  regs.ah = 0x03;
  machine->CallVideoBios(regs);
  cursor_column = regs.dl;
  cursor_row = regs.dh;
}

void ScrollWindowUp(std::uint8_t lines) {
  VideoRegs regs;
  regs.ah = 0x06;
  regs.al = lines;
  regs.bh = current_attr;
  regs.cl = window_top_left.column;
  regs.ch = window_top_left.row;
  regs.dl = window_bottom_right.column;
  regs.dh = window_bottom_right.row;
  machine->CallVideoBios(regs);
}

void LineFeed() {
  if (cursor_row < window_bottom_right.row) {
    ++cursor_row;
  } else {
    ScrollWindowUp(1);
  }
}

void Bell() {
  machine->SetSpeaker(kBellHz);
  machine->WaitMs(kBellMs);
  machine->SetSpeaker(0);
}

// One character, without moving the hardware cursor: the callers do that once per write.
void PutChar(std::uint8_t ch) {
  switch (ch) {
    case 7:
      Bell();
      break;
    case 8:
      if (cursor_column > window_top_left.column) --cursor_column;
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      cursor_column = window_top_left.column;
      break;
    default:
      PutCell(cursor_column, cursor_row, ch, current_attr);
      if (++cursor_column > window_bottom_right.column) {
        cursor_column = window_top_left.column;
        LineFeed();
      }
      break;
  }
}

void SetWholeScreenWindow() {
  VideoRegs regs;
  regs.ah = 0x0F;
  machine->CallVideoBios(regs);
  screen_columns = regs.ah;
  text_segment = regs.al == 7 ? 0xB000 : 0xB800;
  int rows = *machine->Memory(0x40, 0x84) + 1;
  window_top_left = {0, 0};
  window_bottom_right = {static_cast<std::uint8_t>(screen_columns - 1),
                         static_cast<std::uint8_t>(rows - 1)};
}

}  // namespace

void ConsoleStart(pc::Machine& the_machine) {
  machine = &the_machine;
  VideoRegs regs;
  regs.ah = 0x0F;
  machine->CallVideoBios(regs);
  std::uint8_t mode = regs.al & 0x7F;
  bool text_mode = mode <= 3 || mode == 7;
  if (!text_mode) SetVideoMode(3);
  SetWholeScreenWindow();
  ReadHardwareCursor();
  current_attr = CellAt(cursor_column, cursor_row)[1] & 0x7F;
  // Only a CGA leaves the font-information call unanswered, and only its memory snows.
  VideoRegs font;
  font.ah = 0x11;
  font.al = 0x30;
  font.bh = 0;
  font.dl = 0;
  machine->CallVideoBios(font);
  snow_guard = (mode <= 3) && font.dl == 0;
  screen_direct = true;
  break_check = true;
  pending_scan = 0;
}

std::uint8_t CurrentAttr() {
  return current_attr;
}
void SetCurrentAttr(std::uint8_t attr) {
  current_attr = attr;
}
WindowCorner WindowTopLeft() {
  return window_top_left;
}
WindowCorner WindowBottomRight() {
  return window_bottom_right;
}

bool ScreenDirect() {
  return screen_direct;
}
bool SnowGuard() {
  return snow_guard;
}
bool BreakCheck() {
  return break_check;
}
void SetBreakCheck(bool on) {
  break_check = on;
}

void MoveCursor(int column, int row) {
  int width = window_bottom_right.column - window_top_left.column + 1;
  int height = window_bottom_right.row - window_top_left.row + 1;
  if (column < 1 || row < 1 || column > width || row > height) return;
  cursor_column = window_top_left.column + column - 1;
  cursor_row = window_top_left.row + row - 1;
  SyncHardwareCursor();
}

int CursorColumn() {
  return cursor_column - window_top_left.column + 1;
}
int CursorRow() {
  return cursor_row - window_top_left.row + 1;
}

void SetForeground(int colour) {
  current_attr = static_cast<std::uint8_t>((current_attr & 0x70) | (colour & 0x8F));
}

void SetBackground(int colour) {
  current_attr = static_cast<std::uint8_t>((current_attr & 0x8F) | ((colour & 0x07) << 4));
}

void ConWrite(std::uint8_t ch) {
  PutChar(ch);
  SyncHardwareCursor();
}

void ConWrite(std::string_view text) {
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  SyncHardwareCursor();
}

void ConWriteLine(std::string_view text) {
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  PutChar(13);
  PutChar(10);
  SyncHardwareCursor();
}

void ClearWindow() {
  ScrollWindowUp(0);
  cursor_column = window_top_left.column;
  cursor_row = window_top_left.row;
  SyncHardwareCursor();
}

void ClearLineEnd() {
  for (int column = cursor_column; column <= window_bottom_right.column; ++column)
    PutCell(column, cursor_row, ' ', current_attr);
}

bool KeyWaiting() {
  return pending_scan != 0 || machine->KeyAvailable();
}

std::uint8_t TakeKey() {
  if (pending_scan != 0) {
    std::uint8_t scan = pending_scan;
    pending_scan = 0;
    return scan;
  }
  pc::KeyEntry key = machine->TakeKeyEntry();
  if (key.character == 0) pending_scan = key.scan;
  return key.character;
}

std::uint8_t LastScanCode() {
  return machine->In(0x60);
}
void ClearScanCode() {
  machine->Out(0x60, 0);
}

void WaitMs(int ms) {
  machine->WaitMs(ms);
}

void WaitPort(std::uint16_t port, std::uint8_t mask, bool while_set) {
  // Only the input status register changes by itself; waiting on any other port would never end.
  if (port == 0x3DA) machine->WaitStatus(mask, while_set);
}

void SpeakerOn(int freq_hz) {
  machine->SetSpeaker(freq_hz);
}
void SpeakerOff() {
  machine->SetSpeaker(0);
}

DateParts TodayDate() {
  pc::DosDateTime now = machine->DosClock();
  return {now.year, now.month, now.day, now.weekday};
}

TimeParts NowTime() {
  pc::DosDateTime now = machine->DosClock();
  return {now.hour, now.minute, now.second, now.hundredths};
}

void CallVideoBios(VideoRegs& regs) {
  machine->CallVideoBios(regs);
}
std::uint16_t EquipmentWord() {
  return machine->EquipmentWord();
}
std::uint8_t* Memory(std::uint16_t segment, std::uint16_t offset) {
  return machine->Memory(segment, offset);
}
std::uint8_t PortIn(std::uint16_t port) {
  return machine->In(port);
}
void PortOut(std::uint16_t port, std::uint8_t value) {
  machine->Out(port, value);
}

void SetVideoMode(int mode) {
  VideoRegs regs;
  regs.ah = 0x00;
  regs.al = static_cast<std::uint8_t>(mode);
  machine->CallVideoBios(regs);
  SetWholeScreenWindow();
  ReadHardwareCursor();
}

void HscSetSong(std::span<const std::uint8_t> module) {
  machine->MusicSetSong(module.data(), module.size());
}
void HscStart() {
  machine->MusicStart();
}
void HscFade() {
  machine->MusicFade();
}
void HscDone() {
  machine->MusicDone();
}

void SaveScreen(ScreenCopy& copy) {
  std::memcpy(copy.data(), CellAt(0, 0), copy.size());
}
void RestoreScreen(const ScreenCopy& copy) {
  std::memcpy(CellAt(0, 0), copy.data(), copy.size());
}

}  // namespace shell
