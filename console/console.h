// The PC console: an 80x25 colour text screen with a cursor and a current attribute, the keyboard,
// the clocks, the speaker and the video BIOS. Every screen of the program uses these services; they
// are written in terms of the emulated PC, and nothing above them sees it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/machine.h"

namespace shell {

using pc::VideoRegs;

inline constexpr std::uint8_t ScanEsc = 1;
inline constexpr std::uint8_t ScanBackspace = 14;
inline constexpr std::uint8_t ScanTab = 15;
inline constexpr std::uint8_t ScanEnter = 28;
inline constexpr std::uint8_t ScanF10 = 68;
inline constexpr std::uint8_t ScanHome = 71;
inline constexpr std::uint8_t ScanUp = 72;
inline constexpr std::uint8_t ScanLeft = 75;
inline constexpr std::uint8_t ScanRight = 77;
inline constexpr std::uint8_t ScanEnd = 79;
inline constexpr std::uint8_t ScanDown = 80;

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

// Binds the console to the machine and sets it up as at program start: text mode 3 (switched to
// from any other mode), CurrentAttr from the cell under the cursor without blink, the whole screen
// as window. Runs before anything else of the system.
void ConsoleStart(pc::Machine& machine);

// The attribute of every console write; the terminal reads and sets it directly.
std::uint8_t CurrentAttr();
void SetCurrentAttr(std::uint8_t attr);
WindowCorner WindowTopLeft();
WindowCorner WindowBottomRight();

// Console settings fixed at start, but for BreakCheck, which the music player turns off.
bool ScreenDirect();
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
std::uint8_t* Memory(std::uint16_t segment, std::uint16_t offset);
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
void SetVideoMode(int mode);

// The AdLib card's HSC-Tracker player, a platform component driven by the timer tick.
void HscSetSong(std::span<const std::uint8_t> module);
void HscStart();
void HscFade();
void HscDone();

void SaveScreen(ScreenCopy& copy);
void RestoreScreen(const ScreenCopy& copy);

}  // namespace shell
