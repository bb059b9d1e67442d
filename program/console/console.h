// The PC console: an 80x25 colour text screen with a cursor and a current attribute, the keyboard,
// the clocks, the speaker and the video BIOS. Every screen of the program uses these services. They
// are the operations of the run's console, bound to the emulated PC at start; nothing above them
// sees the PC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/keys.h"
#include "pc/video_regs.h"

namespace pc {
class Machine;
class SoundDevice;
}  // namespace pc

namespace console {

using pc::VideoRegs;

inline constexpr std::uint8_t ScanEsc = pc::kKeyEsc.scan;
inline constexpr std::uint8_t ScanBackspace = pc::kKeyBackspace.scan;
inline constexpr std::uint8_t ScanTab = pc::kKeyTab.scan;
inline constexpr std::uint8_t ScanEnter = pc::kKeyEnter.scan;
inline constexpr std::uint8_t ScanF10 = pc::kKeyF10.scan;
inline constexpr std::uint8_t ScanHome = pc::kKeyHome.scan;
inline constexpr std::uint8_t ScanUp = pc::kKeyUp.scan;
inline constexpr std::uint8_t ScanLeft = pc::kKeyLeft.scan;
inline constexpr std::uint8_t ScanRight = pc::kKeyRight.scan;
inline constexpr std::uint8_t ScanEnd = pc::kKeyEnd.scan;
inline constexpr std::uint8_t ScanDown = pc::kKeyDown.scan;

// True for a key that types (a character key, Backspace, Tab, Space), false for Esc, Enter and the
// cursor and function keys.
inline bool IsTypingKey(std::uint8_t scan) {
  return pc::IsTypingScan(scan);
}

using ScreenCopy = std::array<std::uint8_t, 4000>;

struct WindowCorner {
  std::uint8_t column = 0;  // 0-based, as the CRT window is kept
  std::uint8_t row = 0;
};

struct DateParts {
  int year = 0, month = 0, day = 0, weekday = 0;
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Binds the console to the machine, and with it the song player to the machine's sound device and
// the file service to its host, and sets the console up as at program start: text mode 3 (switched
// to from any other mode), CurrentAttr from the cell under the cursor without blink, the whole
// screen as window. Runs before anything else of the system.
void ConsoleStart(pc::Machine& machine);

// The attribute of every console write; the terminal reads and sets it directly.
std::uint8_t CurrentAttr();
void SetCurrentAttr(std::uint8_t attr);
WindowCorner WindowTopLeft();
WindowCorner WindowBottomRight();

// Console settings fixed at start, but for BreakCheck, which the music player turns off. Ctrl-Break
// has no function in the program: it is ignored whatever BreakCheck says. Writes go straight to
// screen memory, through the BIOS only where the memory snows (SnowGuard).
bool SnowGuard();
bool BreakCheck();
void SetBreakCheck(bool on);

void MoveCursor(int column, int row);  // 1-based; a target outside the window is ignored
int CursorColumn();
int CursorRow();
void SetForeground(int colour);  // 0-15 (+128 blink)
void SetBackground(int colour);  // 0-7

// Writes at the cursor in CurrentAttr and advances, wrapping at the right edge and scrolling at the
// bottom. 7 rings the bell, 8 moves back, 10 moves down, 13 returns; every other code is a glyph.
void ConWrite(std::uint8_t ch);
void ConWrite(std::string_view text);
void ConWriteLine(std::string_view text = {});  // text, then CR LF
void ClearWindow();
void ClearLineEnd();

bool KeyWaiting();            // never waits
std::uint8_t TakeKey();       // waits; a cursor or function key gives 0, then its scan code
std::uint8_t LastScanCode();  // scan code of the last key taken from the buffer
void ClearScanCode();

void WaitMs(int ms);
// Waits ms, the wait before a save: a request to end the run that comes meanwhile ends the wait
// instead, and the run ends at the next wait, after the save.
void WaitMsThenSave(int ms);
// Waits on the clock while (port AND mask) is non-zero (while_set) or zero; the input status port
// 3DAh is the only port whose bits change with time.
void WaitPort(std::uint16_t port, std::uint8_t mask, bool while_set);
void SpeakerOn(int freq_hz);
void SpeakerOff();
DateParts TodayDate();
TimeParts NowTime();

void CallVideoBios(VideoRegs& regs);
std::uint16_t EquipmentWord();  // interrupt 11h
// A byte of memory, for what the BIOS keeps in its data area.
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);
// A cell of screen memory at segment:offset: the character, then the attribute. Every write to
// screen memory goes through WriteScreenCell.
std::uint16_t ReadScreenCell(std::uint16_t segment, std::uint16_t offset);
void WriteScreenCell(std::uint16_t segment, std::uint16_t offset, std::uint8_t ch,
                     std::uint8_t attr);
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
void SetVideoMode(int mode);

void SaveScreen(ScreenCopy& copy);
void RestoreScreen(const ScreenCopy& copy);

// The machine's time, for the sound device's calls, which are heard where they are made.
std::int64_t MachineTime();
// The sound device the song player drives (none: the run is silent).
pc::SoundDevice* SoundDevice();

// The console of one run (a part of shell::Program): the window, the current attribute and the
// settings, over the machine's screen, BIOS and keyboard. The cursor is the BIOS's: read at the
// start of an operation, put back at its end. The procedures above are its operations.
class Console {
 public:
  // A screen position, 0-based.
  struct Position {
    int column = 0;
    int row = 0;
  };

  void Start(pc::Machine& machine);

  std::uint8_t CurrentAttr() const { return current_attr_; }
  void SetCurrentAttr(std::uint8_t attr) { current_attr_ = attr; }
  WindowCorner TopLeft() const { return top_left_; }
  WindowCorner BottomRight() const { return bottom_right_; }
  bool SnowGuard() const { return snow_guard_; }
  bool BreakCheck() const { return break_check_; }
  void SetBreakCheck(bool on) { break_check_ = on; }

  void MoveCursor(int column, int row);
  Position Cursor();
  void Write(std::string_view text, bool line_end);
  void ClearWindow();
  void ClearLineEnd();

  bool KeyWaiting();
  std::uint8_t TakeKey();

  void SetVideoMode(int mode);
  std::uint16_t ReadCell(std::uint16_t segment, std::uint16_t offset);
  void WriteCell(std::uint16_t segment, std::uint16_t offset, std::uint8_t ch, std::uint8_t attr);
  void SaveScreen(ScreenCopy& copy);
  void RestoreScreen(const ScreenCopy& copy);

  pc::Machine& Machine() { return *machine_; }

 private:
  void SetCursor(Position at);
  void ScrollWindowUp(std::uint8_t lines);
  void LineFeed(Position& at);
  void Bell();
  void PutChar(std::uint8_t ch, Position& at);
  void AwaitSnowFreeMoment();
  void SetWholeScreenWindow();
  std::uint16_t CellOffset(int column, int row) const {
    return static_cast<std::uint16_t>(2 * (row * screen_columns_ + column));
  }

  pc::Machine* machine_ = nullptr;
  std::uint8_t current_attr_ = 7;
  WindowCorner top_left_{}, bottom_right_{79, 24};
  bool snow_guard_ = false, break_check_ = true;
  std::uint8_t pending_scan_ = 0;  // the second character of a cursor or function key
  std::uint16_t text_segment_ = 0xB800;
  int screen_columns_ = 80;
};

}  // namespace console
