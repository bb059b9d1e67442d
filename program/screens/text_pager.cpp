#include "program/screens/text_pager.h"

#include <array>
#include <string_view>

#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/console/this_run.h"
#include "program/main_screen/content_window.h"
#include "program/main_screen/fades.h"

namespace screens {

namespace {

using console::ConWrite;
using console::LastScanCode;
using console::MoveCursor;
using console::TakeKey;

constexpr int kWindowLines = 11;
constexpr int kLeftColumn = 3;
constexpr int kRowAboveWindow = 6;
constexpr int kTextGrey = 21;

constexpr std::array<std::string_view, 37> kHistory = {
    "ZEM was born on a rainy Sunday in March 1995, when",
    "Overlay, armed with a 386SX, a second-hand Turbo Pascal",
    "and far too much coffee, decided that our town needed a",
    "group that finished things. The name came out of the",
    "physics book he should have been reading for school:",
    "entropy always grows, it said, and in the end everything",
    "falls apart. Zero Entropy Movement was his reply, and",
    "nobody has dared to tell him it cannot be done.",
    "Shadeline joined that summer, after Overlay saw her",
    "first ANSi on a local board and spent a month of pocket",
    "money on phone bills to talk her into it. She drew the",
    "logo you saw on the way in, and she has not put the",
    "half-blocks down since. In October Quasar joined, talked",
    "his parents into a second phone line, and The Entropy",
    "Well went up as our world headquarters: 2:555/101, day",
    "and night. Our first artpack, ZEM-01, came out at",
    "Christmas 1995: eleven ANSis, two ASCii logos and one",
    "FILE_ID.DIZ that took longer than all of them. Kaleidra",
    "arrived in the spring of 1996 with a box of disks full",
    "of 256-colour pictures that made the rest of us go quiet",
    "for an evening, and Moth followed a month later, with a",
    "head full of chords and a hard disk full of HSC and",
    "Scream Tracker modules. ZEM-02 \"Heat Death\" came out in",
    "June 1996, our first pack with music in it and the first",
    "one that people outside our area code actually",
    "downloaded. That autumn Shadeline's Cold Fusion,",
    "2:555/120, became our member board and Null Sector,",
    "2:555/7, our distro site, and our packs began to travel.",
    "Today we are five, with three boards, four artpacks, one",
    "music disk and an intro that only crashes on Tuesdays.",
    "And we have only just begun to fight entropy.",
    "",
    "This program is our hello to you. Look around, and if",
    "you like what you see, fill in the form: there is always",
    "room for one more.",
    "",
    "                      - Overlay of ZEM (15-07-97 03:12)",
};

// Persons first, then groups, each list closed by an ellipsis. The persons come by what they are
// to us, each kind on one stroke of a wave that swings down the page as an intro's scroller would,
// about a swing to each view of the pager: the sysops and couriers who carry our packs (the two
// closest with a word), then the artists, the coders and the musicians, each of these three kinds
// opening on one who is in a crew we greet, and last the one who pays for the WHQ's line. The few
// in a crew we greet sign as they sign their work, handle/GROUP; the rest work alone. A handle
// stands as its owner writes it, a group in capitals as it writes itself. The groups stand centred
// on the axis of the main screen's heading and narrow from the widest name down to the closing
// ellipsis, as sand runs to the neck of a glass; the pager's last view holds the whole of that
// run, so the one name above it is of middle width. The first line came over from the editor with
// its trailing blanks; the table keeps what fits.
constexpr std::array<std::string_view, 35> kGreetings = {
    "                    Vex Morrow, distro god                             ",
    "                     Vortigan, courier king",
    "                      Halcyon",
    "                         Tenfold",
    "                           Mandrake",
    "                            Oxide",
    "                             Krill/NEON RAiN",
    "                            kryos",
    "                           Dithra",
    "                         cyanide/COLD IRON",
    "                      Phosphor",
    "                     Pyxis",
    "                    zed9/HEXAGON DAWN",
    "                     Lethe",
    "                      Nybbler",
    "                        Cathode",
    "                           LowRes",
    "                            ampersand",
    "                             FerroFluid/MERCURY HAZE",
    "                            nocturne",
    "                           SynTheX",
    "                         and Quasar's mum",
    "                      ...",
    "                           INKWELL",
    "                       VELVET iNTERRUPT",
    "                         HEXAGON DAWN",
    "                         MERCURY HAZE",
    "                         BLUE STATiC",
    "                         ULTRAViOLET",
    "                          PAPER MOON",
    "                          NEON RAiN",
    "                          COLD IRON",
    "                          NINE VOLT",
    "                          DEEP CYAN",
    "                             ...",
};
static_assert(kGreetings[0].size() == 71);

std::array<TextLine, kTextLinesSize>& Lines() {
  return console::ThisRun<TextLineTable>::Get().lines;
}

template <std::size_t N>
void Load(const std::array<std::string_view, N>& text) {
  for (std::size_t i = 0; i < N; ++i) Lines()[i].Assign(text[i]);
}

void ShowLines(int first) {
  for (int i = 1; i <= kWindowLines; ++i) {
    MoveCursor(kLeftColumn, kRowAboveWindow + i);
    ConWrite(TextLines(first + i - 1).View());
  }
}

}  // namespace

TextLine& TextLines(int number) {
  return Lines()[number - 1];
}

void LoadHistory() {
  Load(kHistory);
}

void LoadGreetings() {
  Load(kGreetings);
}

void TextPager(std::uint8_t count) {
  console::SetDacColor(1, 0, 0, 0);  // the first view is written unseen
  console::SetBackground(0);
  console::SetForeground(1);
  ShowLines(1);
  main_screen::FadeGrey(1, 1, kTextGrey);
  int first = 1;
  int below = first + kWindowLines;
  while (true) {
    TakeKey();
    if (LastScanCode() == console::ScanDown) {
      TakeKey();  // the cursor key's second character, whether the view moves or not
      if (below <= count) {
        main_screen::BlankContentWindow();
        ++below;
        first = below - kWindowLines;
        ShowLines(first);
      }
    }
    if (LastScanCode() == console::ScanUp) {
      TakeKey();
      if (first > 1) {
        main_screen::BlankContentWindow();
        --below;
        first = below - kWindowLines;
        ShowLines(first);
      }
    }
    if (LastScanCode() == console::ScanEsc) return;
  }
}

}  // namespace screens
