// The PC console: an 80x25 colour text screen with a cursor and a current attribute, the keyboard,
// the clocks, the speaker and the video BIOS. Every screen of the program uses these services. They
// are the operations of one console object, bound to the emulated PC at start; nothing above them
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

// Binds the console to the machine, the song player to the machine's sound device and the file
// service to its host, and sets the console up as at program start: text mode 3 (switched to from
// any other mode), CurrentAttr from the cell under the cursor without blink, the whole screen as
// window. Runs before anything else of the system.
void ConsoleStart(pc::Machine& machine);

// The attribute of every console write; the terminal reads and sets it directly.
std::uint8_t CurrentAttr();
void SetCurrentAttr(std::uint8_t attr);
WindowCorner WindowTopLeft();
WindowCorner WindowBottomRight();

// Console settings fixed at start, but for BreakCheck, which the music player turns off. Ctrl-Break
// has no function in the program: it is ignored whatever BreakCheck says.
constexpr bool ScreenDirect() {
  return true;
}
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

}  // namespace console
