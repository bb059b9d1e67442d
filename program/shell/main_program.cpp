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

template <std::size_t N>
void RestoreClosingLine(const StoredLine<N>& line, ShortString<255>& buffer) {
  std::array<char, N> plain{};
  for (std::size_t i = 0; i < N; ++i) plain[i] = static_cast<char>(Unscramble(line.bytes[i]));
  buffer.Assign(std::string_view(plain.data(), N));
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

Program::Program(pc::Machine& machine) {
  ConsoleStart(machine);
  DetectVideo();
  ansi::AnsiReset();
}

int Program::Run() {
  try {
    StartUp();
    MenuLoop();
    Exit();
    return 0;
  } catch (...) {
    // The machine ends a run cut short from inside a wait; the song must not play on.
    MusicDone(HscPlayer);
    throw;
  }
}

void Program::StartUp() {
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
  bar_ = MenuBar{};
  pulse_ = PulseState{};
}

// Items 1 to 5 open the sections; each returns on Esc.
void Program::RunSection(int chosen) {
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

void Program::MenuLoop() {
  while (true) {
    bar_.Draw();
    main_screen::PulseUntilKey(pulse_, main_screen::PulseTint::Grey);
    TakeKey();
    if (LastScanCode() == ScanDown && bar_.item < 6) bar_.Move(+1);
    if (LastScanCode() == ScanUp && bar_.item > 1) bar_.Move(-1);
    if (LastScanCode() == ScanEnter) {
      if (bar_.item == 6) return;
      RunSection(bar_.item);
    }
    if (LastScanCode() == ScanEsc) return;
  }
}

void Program::Exit() {
  if (KeyWaiting()) TakeKey();
  FadeOut();
  SetVideoMode(3);
  SavePalette();
  BlackPalette();
  SetForeground(15);
  SetBackground(0);
  RestoreClosingLine(kClosingLine1, closing_buffer_);
  ConWriteLine(closing_buffer_);
  RestoreClosingLine(kClosingLine2, closing_buffer_);
  SetForeground(14);
  ConWriteLine(closing_buffer_);
  MusicFade(HscPlayer);
  FadeIn();
  main_screen::ReleaseSavedScreens();
  MusicDone(HscPlayer);
}

int RunZem(pc::Machine& machine) {
  Program program(machine);
  return program.Run();
}

}  // namespace shell
