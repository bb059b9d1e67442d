#include "program/shell/main_program.h"

#include <array>
#include <string_view>

#include "assets/main_art.h"
#include "program/ansi/ansi.h"
#include "program/ansi/art.h"
#include "program/application/role_menu.h"
#include "program/console/console.h"
#include "program/console/font.h"
#include "program/console/music.h"
#include "program/console/palette.h"
#include "program/console/short_string.h"
#include "program/console/song.h"
#include "program/console/video.h"
#include "program/main_screen/content_window.h"
#include "program/main_screen/fades.h"
#include "program/main_screen/menu.h"
#include "program/main_screen/saved_screens.h"
#include "program/screens/boards.h"
#include "program/screens/members.h"
#include "program/screens/text_pager.h"

namespace shell {

namespace {

using namespace console;
using main_screen::MenuBar;
using main_screen::PulseState;

constexpr std::string_view kReleaseDate = "15-07-97";

// The closing lines are kept scrambled, so that they do not stand readable in the program file.
constexpr std::uint8_t kClosingKey = 0xA7;
constexpr std::uint8_t Scramble(std::uint8_t ch) {
  return static_cast<std::uint8_t>(((ch << 3) | (ch >> 5)) ^ kClosingKey);
}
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
  for (std::size_t i = 0; i + 1 < N; ++i)
    line.bytes[i] = Scramble(static_cast<std::uint8_t>(text[i]));
  return line;
}

constexpr auto kClosingLine1 = Store("Thank you for using the ZEM application.");
constexpr auto kClosingLine2 = Store("Keep the scene alive in 1997");
static_assert(kClosingLine1.bytes.size() == 40 && kClosingLine2.bytes.size() == 28);

ShortString<255> closing_buffer;

template <std::size_t N>
void RestoreClosingLine(const StoredLine<N>& line) {
  std::array<char, N> plain{};
  for (std::size_t i = 0; i < N; ++i) plain[i] = static_cast<char>(Unscramble(line.bytes[i]));
  closing_buffer.Assign(std::string_view(plain.data(), N));
}

// The menu's state lives for the whole run: the bar and the pulse carry on after a section.
struct MenuState {
  MenuBar bar;
  PulseState pulse;
};

MenuState menu;

void StartUp() {
  SetBackground(0);
  main_screen::AllocateSavedScreens();
  SavePalette();
  MusicSetSong(HscPlayer, SongData);
  FadeOut();
  ClearWindow();
  LoadScreenFont();
  DrawMainScreen();
  MusicStart(HscPlayer);
  FadeIn();
  SetDacColor(3, 63, 63, 63);
  menu = MenuState{};
}

// Items 1 to 5 open the sections; each returns on Esc.
void RunSection(int chosen) {
  switch (chosen) {
    case 1:
      screens::LoadHistory();
      main_screen::ClearContentWindow();
      screens::TextPager(37);
      RedrawMainScreen();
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
      main_screen::ClearContentWindow();
      screens::TextPager(35);
      RedrawMainScreen();
      ClearScanCode();
      break;
    default:
      break;
  }
}

void MenuLoop() {
  MenuBar& bar = menu.bar;
  while (true) {
    bar.Draw();
    main_screen::PulseUntilKey(menu.pulse, main_screen::PulseTint::Grey);
    TakeKey();
    if (LastScanCode() == ScanDown && bar.item < 6) bar.Move(+1);
    if (LastScanCode() == ScanUp && bar.item > 1) bar.Move(-1);
    if (LastScanCode() == ScanEnter) {
      if (bar.item == 6) return;
      RunSection(bar.item);
    }
    if (LastScanCode() == ScanEsc) return;
  }
}

void Exit() {
  if (KeyWaiting()) TakeKey();
  FadeOut();
  SetVideoMode(3);
  SavePalette();
  BlackPalette();
  SetForeground(15);
  SetBackground(0);
  RestoreClosingLine(kClosingLine1);
  ConWriteLine(closing_buffer);
  RestoreClosingLine(kClosingLine2);
  SetForeground(14);
  ConWriteLine(closing_buffer);
  MusicFade(HscPlayer);
  FadeIn();
  main_screen::ReleaseSavedScreens();
  MusicDone(HscPlayer);
}

}  // namespace

void DrawMainScreen() {
  ansi::DrawArt(assets::MainArt);
  SetForeground(8);
  MoveCursor(50, 20);
  ConWrite(kReleaseDate);
}

void RedrawMainScreen() {
  SetBackground(0);
  ClearWindow();
  main_screen::FlashWhite();
  DrawMainScreen();
  main_screen::FadeWhiteFlash();
}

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
  ConsoleStart(machine);
  DetectVideo();
  ansi::AnsiReset();
  try {
    return MainProgram();
  } catch (...) {
    // The machine ends a run cut short from inside a wait; the song must not play on.
    MusicDone(HscPlayer);
    throw;
  }
}

}  // namespace shell
