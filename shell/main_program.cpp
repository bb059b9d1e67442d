/*
 * Runs one session from start to finish: RunZem readies the console, video and terminal, then
 * MainProgram calls StartUp, MenuLoop and Exit in that order. StartUp allocates the two screen
 * copies, so their accessors hold good only until Exit frees them. MenuLoop works on the
 * file-level item, row and pulse, hands a chosen item to RunSection, and leaves on Esc or on Enter
 * at item 6. Sections draw over the main screen, so RunSection redraws it after each one.
 */
#include "shell/main_program.h"

#include <memory>

#include "application/role_menu.h"
#include "screens/boards.h"
#include "screens/members.h"
#include "screens/text_pager.h"
#include "shell/art.h"
#include "shell/font.h"
#include "shell/music.h"
#include "shell/palette.h"
#include "shell/song.h"
#include "terminal/ansi.h"
#include "terminal/video.h"

namespace assets {
extern const shell::Art MainArt;
}

namespace shell {

namespace {

constexpr int kMenuRows = 12;
constexpr std::size_t kMenuWidth = 35;
constexpr int kBarColumn = 17;
constexpr int kContentTop = 7, kContentBottom = 17, kContentLeft = 3, kContentWidth = 57;
constexpr int kFlashSteps = 63;
constexpr std::string_view kReleaseDate = "15-07-97";

constexpr std::array<std::string_view, kMenuRows> kMenuLabels = {
    " Group History",   " Members List",   " Board Information", " Application Form",  " Greetingz",
    " Back to Reality", " Coder",          " VGA Artist",        " ANSi/ASCii Artist", " Musician",
    " Distro",          " Trader/Courier",
};

// Every row is held at its full width: the bar covers the same 35 cells whatever the label.
constexpr std::array<ShortString<kMenuWidth>, kMenuRows> PaddedMenuItems() {
  std::array<ShortString<kMenuWidth>, kMenuRows> items{};
  for (int i = 0; i < kMenuRows; ++i) {
    std::array<char, kMenuWidth> row{};
    row.fill(' ');
    // MenuItems is built at compile time, so a label longer than 35 characters would write outside
    // row and stop the build.
    for (std::size_t c = 0; c < kMenuLabels[i].size(); ++c) row[c] = kMenuLabels[i][c];
    items[i].Assign(std::string_view(row.data(), row.size()));
  }
  return items;
}

constexpr std::array<ShortString<kMenuWidth>, kMenuRows> MenuItems = PaddedMenuItems();

// The closing lines are kept scrambled, so that they do not stand readable in the program file.
constexpr std::uint8_t kClosingKey = 0xA7;
// Rotates the byte left by three bits, then applies the key. For 'T', 0x54 rotates to 0xA2 and is
// stored as 0x05.
constexpr std::uint8_t Scramble(std::uint8_t ch) {
  return static_cast<std::uint8_t>(((ch << 3) | (ch >> 5)) ^ kClosingKey);
}
// Undoes Scramble in reverse order, key first and then a rotation right: 0x05 gives 0xA2, then
// 0x54. The two must change together.
constexpr std::uint8_t Unscramble(std::uint8_t ch) {
  std::uint8_t x = ch ^ kClosingKey;
  return static_cast<std::uint8_t>((x >> 3) | (x << 5));
}

template <std::size_t N>
struct StoredLine {
  std::array<std::uint8_t, N> bytes{};
};

template <std::size_t N>
constexpr StoredLine<N - 1> Store(const char (&text)[N]) {
  StoredLine<N - 1> line;
  // Stopping at i + 1 < N leaves out the literal's terminating zero, which is why N - 1 bytes are
  // kept.
  for (std::size_t i = 0; i + 1 < N; ++i)
    line.bytes[i] = Scramble(static_cast<std::uint8_t>(text[i]));
  return line;
}

constexpr auto kClosingLine1 = Store("Thank you for using the ZEM application.");
constexpr auto kClosingLine2 = Store("Keep the scene alive in 1997");
static_assert(kClosingLine1.bytes.size() == 40 && kClosingLine2.bytes.size() == 28);

// Both closing lines share this buffer, so one must be printed or copied before the other is
// restored.
ShortString<255> closing_buffer;

template <std::size_t N>
void RestoreClosingLine(const StoredLine<N>& line) {
  std::array<char, N> plain{};
  for (std::size_t i = 0; i < N; ++i) plain[i] = static_cast<char>(Unscramble(line.bytes[i]));
  closing_buffer.Assign(std::string_view(plain.data(), N));
}

std::unique_ptr<ScreenCopy> saved_screen_a, saved_screen_b;

// The menu's state lives for the whole run: the bar and the pulse carry on after a section.
int item = 1;
// Always item + 7: both start together in StartUp, and MoveBar adds the same step to each.
int row = 8;
PulseState pulse;

// Takes colour 0 from level 62 down to 0 in grey steps; callers set it to 63 beforehand, so the
// fade starts from full white.
void FlashBackground() {
  for (int n = kFlashSteps - 1; n >= 0; --n) {
    auto level = static_cast<std::uint8_t>(n);
    SetDacColor(0, level, level, level);
    WaitRetrace(8);
  }
}

void BlankContentRows() {
  for (int r = kContentTop; r <= kContentBottom; ++r) {
    MoveCursor(kContentLeft, r);
    for (int i = 0; i < kContentWidth; ++i) ConWrite(' ');
  }
}

void StartUp() {
  SetBackground(0);
  saved_screen_a = std::make_unique<ScreenCopy>();
  saved_screen_b = std::make_unique<ScreenCopy>();
  SavePalette();
  MusicSetSong(HscPlayer, SongData);
  FadeOut();
  ClearWindow();
  LoadScreenFont();
  DrawMainScreen();
  MusicStart(HscPlayer);
  FadeIn();
  // Colour 3 is the bar's background, and level 63 is where a fresh PulseState begins.
  SetDacColor(3, 63, 63, 63);
  item = 1;
  row = 8;
  pulse = PulseState{};
}

void DrawBar() {
  SetForeground(0);
  SetBackground(3);
  MoveCursor(kBarColumn, row);
  ConWriteLine(MenuItem(item));
}

void PulseUntilKey() {
  // The test comes last, so the pulse moves at least one step even when a key is already waiting.
  do {
    auto level = static_cast<std::uint8_t>(pulse.level);
    SetDacColor(3, level, level, level);
    WaitRetrace(8);
    HighlightPulse(pulse);
  } while (!KeyWaiting());
}

// Repaints the old label in the plain colours before row and item change; DrawBar paints the new
// one on the loop's next turn. The caller checks the limits 1 and 6 first.
void MoveBar(int step) {
  TakeKey();  // the cursor key's second character
  MoveCursor(kBarColumn, row);
  SetBackground(0);
  SetForeground(8);
  ConWrite(MenuItem(item));
  row += step;
  item += step;
}

// Items 1 to 5 open the sections; each returns on Esc.
void RunSection(int chosen) {
  switch (chosen) {
    case 1:
      screens::LoadHistory();
      ClearContentWindow();
      screens::TextPager(37);
      RedrawMainScreen();
      // Esc ended the section, and MenuLoop tests for Esc right after RunSection returns: left in
      // place, the code would end the program too.
      ClearScanCode();
      break;
    case 2:
      screens::MembersList();
      RedrawMainScreen();
      ClearScanCode();
      break;
    case 3:
      screens::BoardList();
      RedrawMainScreen();
      ClearScanCode();
      break;
    case 4:
      application::RoleMenu();
      RedrawMainScreen();
      break;
    case 5:
      screens::LoadGreetings();
      ClearContentWindow();
      screens::TextPager(35);
      RedrawMainScreen();
      ClearScanCode();
      break;
    default:
      break;
  }
}

void MenuLoop() {
  while (true) {
    DrawBar();
    PulseUntilKey();
    TakeKey();
    if (LastScanCode() == ScanDown && item < 6) MoveBar(+1);
    if (LastScanCode() == ScanUp && item > 1) MoveBar(-1);
    if (LastScanCode() == ScanEnter) {
      if (item == 6) return;
      RunSection(item);
    }
    if (LastScanCode() == ScanEsc) return;
  }
}

void Exit() {
  if (KeyWaiting()) TakeKey();
  FadeOut();
  SetVideoMode(3);
  // The palette is saved before it is blacked, so the closing lines are written in the dark and
  // FadeIn then brings them up.
  SavePalette();
  BlackPalette();
  SetForeground(15);
  SetBackground(0);
  RestoreClosingLine(kClosingLine1);
  ConWriteLine(closing_buffer);
  RestoreClosingLine(kClosingLine2);
  SetForeground(14);
  ConWriteLine(closing_buffer);
  // The volume steps run from the timer tick while FadeIn works. MusicDone cuts the sound at once,
  // so it comes last.
  MusicFade(HscPlayer);
  FadeIn();
  saved_screen_a.reset();
  saved_screen_b.reset();
  MusicDone(HscPlayer);
}

}  // namespace

// Takes 1 to 12, while the array counts from 0.
std::string_view MenuItem(int number) {
  return MenuItems[number - 1];
}

ScreenCopy& SavedScreenA() {
  return *saved_screen_a;
}
ScreenCopy& SavedScreenB() {
  return *saved_screen_b;
}

void DrawMainScreen() {
  DrawArt(assets::MainArt);
  SetForeground(8);
  MoveCursor(50, 20);
  ConWrite(kReleaseDate);
}

void RedrawMainScreen() {
  SetBackground(0);
  ClearWindow();
  SetDacColor(0, 63, 63, 63);
  DrawMainScreen();
  FlashBackground();
}

void BlankContentWindow() {
  SetBackground(0);
  BlankContentRows();
  // The one cell past the window's edge that the menu's frame leaves on row 12.
  MoveCursor(60, 12);
  ConWrite(' ');
}

void ClearContentWindow() {
  SetDacColor(0, 63, 63, 63);
  SetBackground(0);
  BlankContentRows();
  FlashBackground();
}

// At 63 the first test turns the pulse round and the second lowers it to 62 in the same call. At
// 20 a call only clears falling, so that level is held for one extra step before 21.
void HighlightPulse(PulseState& p) {
  if (p.level < 63 && !p.falling) {
    ++p.level;
  } else {
    p.falling = true;
  }
  if (p.level > 20 && p.falling) {
    --p.level;
  } else {
    p.falling = false;
  }
}

// A number other than 1 gives the second line. The result is a copy, so a later restore does not
// change it.
std::string ClosingLine(int number) {
  if (number == 1)
    RestoreClosingLine(kClosingLine1);
  else
    RestoreClosingLine(kClosingLine2);
  return std::string(closing_buffer.View());
}

int MainProgram() {
  StartUp();
  MenuLoop();
  Exit();
  return 0;
}

int RunZem(pc::Machine& machine) {
  // The console comes first, since AnsiReset already sets its attribute.
  ConsoleStart(machine);
  terminal::DetectVideo();
  terminal::AnsiReset();
  return MainProgram();
}

}  // namespace shell
