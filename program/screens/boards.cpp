#include "program/screens/boards.h"

#include <array>
#include <string_view>

#include "program/console/console.h"
#include "program/console/palette.h"
#include "program/console/this_run.h"
#include "program/main_screen/content_window.h"
#include "program/main_screen/fades.h"
#include "program/main_screen/saved_screens.h"
#include "program/screens/list.h"

namespace screens {

namespace {

using console::ConWrite;
using console::MoveCursor;
using console::SetDacColor;
using console::SetForeground;
using console::ShortString;
using main_screen::FadeGrey;

constexpr int kFirstEntryRow = 11;
constexpr int kLeftColumn = 6, kRightColumn = 30, kLowerColumn = 10;
constexpr int kSecondSquareColumn = 43;

constexpr std::string_view kHeader =
    " \xFE Board Name:                         \xFE"
    " Status: ";
static_assert(kHeader.size() == 49);

constexpr std::array<BoardRow, kBoardCount> kBoardRows = {
    ListRow<49>("The Entropy Well", "WHQ", 48),
    ListRow<49>("Cold Fusion", "Member Board", 48),
    ListRow<49>("Null Sector", "Distro Site", 48),
};

BoardDetailTables& BoardDetails() {
  return console::ThisRun<BoardDetailTables>::Get();
}

// What each card says of its board, board 1 first.
struct BoardText {
  std::string_view sysop, workTime, phone, storage, speed, software, oriented, otherGroups;
};

constexpr BoardText kBoards[kBoardCount] = {
    {"Quasar", "00:00-24:00", "+44-1632-960142", "1.6 Gb", "33600", "Renegade v10-05 Exp",
     "ANSi, VGA, Music, Demos", "NEON RAiN, HEXAGON DAWN"},
    {"Shadeline", "22:00-07:00", "+44-1632-960187", "1.2 Gb", "28800", "RemoteAccess 2.50",
     "ANSi, ASCii, Fonts", "COLD IRON"},
    {"Vex Morrow", "23:00-06:00", "+44-1632-960113", "2.1 Gb", "33600", "PCBoard 15.3",
     "Artpacks, Music Disks, Intros", "NINE VOLT, MERCURY HAZE"},
};

static_assert(FitIn(kBoards, &BoardText::sysop, BoardDetailTables{}.sysop) &&
              FitIn(kBoards, &BoardText::workTime, BoardDetailTables{}.workTime) &&
              FitIn(kBoards, &BoardText::phone, BoardDetailTables{}.phone) &&
              FitIn(kBoards, &BoardText::storage, BoardDetailTables{}.storage) &&
              FitIn(kBoards, &BoardText::speed, BoardDetailTables{}.speed) &&
              FitIn(kBoards, &BoardText::software, BoardDetailTables{}.software) &&
              FitIn(kBoards, &BoardText::oriented, BoardDetailTables{}.oriented) &&
              FitIn(kBoards, &BoardText::otherGroups, BoardDetailTables{}.otherGroups));

void FillBoardDetails() {
  for (int i = 0; i < kBoardCount; ++i) {
    BoardDetails().sysop[i].Assign(kBoards[i].sysop);
    BoardDetails().workTime[i].Assign(kBoards[i].workTime);
    BoardDetails().phone[i].Assign(kBoards[i].phone);
    BoardDetails().storage[i].Assign(kBoards[i].storage);
    BoardDetails().speed[i].Assign(kBoards[i].speed);
    BoardDetails().software[i].Assign(kBoards[i].software);
    BoardDetails().oriented[i].Assign(kBoards[i].oriented);
    BoardDetails().otherGroups[i].Assign(kBoards[i].otherGroups);
  }
}

const ListOf& TheBoardList() {
  static const ListOf list = {kHeader,
                              kSecondSquareColumn,
                              kBoardCount,
                              kFirstEntryRow,
                              [](int entry) -> std::string_view { return BoardRows(entry); },
                              &BoardCard,
                              main_screen::PulseTint::Yellow};
  return list;
}

// The label in colour 1, black until the card fades in; the value in white straight after it.
void Detail(int column, int row, std::string_view label, std::string_view value) {
  MoveCursor(column, row);
  SetForeground(1);
  ConWrite(label);
  SetForeground(15);
  ConWrite(value);
}

void WriteDetails(int board) {
  const int i = board - 1;
  Detail(kLeftColumn, 10, "SysGod: ", BoardDetails().sysop[i]);
  Detail(kLeftColumn, 11, "Phone: ", BoardDetails().phone[i]);
  Detail(kLeftColumn, 12, "Work Time: ", BoardDetails().workTime[i]);
  Detail(kRightColumn, 10, "Speed: ", BoardDetails().speed[i]);
  Detail(kRightColumn, 11, "Gigz On-Line: ", BoardDetails().storage[i]);
  Detail(kRightColumn, 12, "Running: ", BoardDetails().software[i]);
  Detail(kLowerColumn, 14, "Oriented: ", BoardDetails().oriented[i]);
  Detail(kLowerColumn, 15, "Other Groups: ", BoardDetails().otherGroups[i]);
}

}  // namespace

const BoardRow& BoardRows(int board) {
  return kBoardRows[board - 1];
}

void BoardList() {
  SetDacColor(1, 0, 0, 0);  // the list is drawn unseen
  main_screen::ClearContentWindow();
  DrawList(TheBoardList());
  FadeGrey(1, 1, kListGrey);
  SetDacColor(3, 63, 63, 0);
  RunList(TheBoardList());
}

void BoardCard(std::uint8_t board) {
  console::SaveScreen(main_screen::SavedScreenA());
  FillBoardDetails();
  FadeGrey(1, kListGrey, 0);
  main_screen::BlankContentWindow();
  MoveCursor(kListColumn, 8);
  SetForeground(14);
  ConWrite(BoardRows(board));
  SetForeground(1);
  DrawRule();
  WriteDetails(board);
  FadeGrey(1, 1, kListGrey);
  console::TakeKey();
  FadeGrey(1, kListGrey, 0);
  console::RestoreScreen(main_screen::SavedScreenA());
  FadeGrey(1, 1, kListGrey);
}

}  // namespace screens
