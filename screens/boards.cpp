#include "screens/boards.h"

#include <array>
#include <string_view>

#include "screens/screen_parts.h"
#include "shell/console.h"
#include "shell/main_program.h"
#include "shell/palette.h"

namespace screens {

namespace {

using shell::ConWrite;
using shell::MoveCursor;
using shell::SetDacColor;
using shell::SetForeground;
using shell::ShortString;

constexpr int kListColumn = 4;
constexpr int kFirstEntryRow = 11;
constexpr int kRuleLength = 49;
constexpr int kLeftColumn = 6, kRightColumn = 30, kLowerColumn = 10;
constexpr std::uint8_t kSquare = 254;
constexpr std::uint8_t kRule = 196;
constexpr int kListGrey = 21;

constexpr std::string_view kHeader =
    " \xFE Board Name:                         \xFE"
    " Status: ";
static_assert(kHeader.size() == 49);

constexpr std::array<BoardRow, kBoardCount> kBoardRows = {
    ListRow<49>("The Entropy Well", "WHQ", 48),
    ListRow<49>("Cold Fusion", "Member Board", 48),
    ListRow<49>("Null Sector", "Distro Site", 48),
};

// BoardDetails: eight parallel tables, board 1 at index 0, filled from the texts below whenever a
// card opens.
struct BoardDetailTables {
  std::array<ShortString<12>, kBoardCount> sysop{};
  std::array<ShortString<11>, kBoardCount> workTime{};
  std::array<ShortString<16>, kBoardCount> phone{};
  std::array<ShortString<10>, kBoardCount> storage{};
  std::array<ShortString<5>, kBoardCount> speed{};
  std::array<ShortString<20>, kBoardCount> software{};
  std::array<ShortString<30>, kBoardCount> oriented{};
  std::array<ShortString<30>, kBoardCount> otherGroups{};
};
BoardDetailTables BoardDetails;

using Texts = std::array<std::string_view, kBoardCount>;
constexpr Texts kSysops = {"Quasar", "Shadeline", "Vex Morrow"};
constexpr Texts kWorkTimes = {"00:00-24:00", "22:00-07:00", "23:00-06:00"};
constexpr Texts kPhones = {"+44-1632-960142", "+44-1632-960187", "+44-1632-960113"};
constexpr Texts kStorages = {"4.3 Gb", "1.2 Gb", "2.1 Gb"};
constexpr Texts kSpeeds = {"33600", "28800", "33600"};
constexpr Texts kSoftware = {"ZEMboard 1.97 beta", "Lamplighter BBS 3.10", "VoidGate 2.04"};
constexpr Texts kOriented = {"ANSi, VGA, Music, Demos", "ANSi, ASCii, Fonts",
                             "Artpacks, Music Disks, Intros"};
constexpr Texts kOtherGroups = {"Static Orchard, Hexagon Dawn", "Cobalt Reverie",
                                "Nine Volt Choir, Mercury Bloom"};

constexpr bool FitIn(const Texts& texts, std::size_t capacity) {
  for (std::string_view t : texts)
    if (t.size() > capacity) return false;
  return true;
}
static_assert(FitIn(kSysops, 12) && FitIn(kWorkTimes, 11) && FitIn(kPhones, 16) &&
              FitIn(kStorages, 10) && FitIn(kSpeeds, 5) && FitIn(kSoftware, 20) &&
              FitIn(kOriented, 30) && FitIn(kOtherGroups, 30));

void FillBoardDetails() {
  for (int i = 0; i < kBoardCount; ++i) {
    BoardDetails.sysop[i].Assign(kSysops[i]);
    BoardDetails.workTime[i].Assign(kWorkTimes[i]);
    BoardDetails.phone[i].Assign(kPhones[i]);
    BoardDetails.storage[i].Assign(kStorages[i]);
    BoardDetails.speed[i].Assign(kSpeeds[i]);
    BoardDetails.software[i].Assign(kSoftware[i]);
    BoardDetails.oriented[i].Assign(kOriented[i]);
    BoardDetails.otherGroups[i].Assign(kOtherGroups[i]);
  }
}

void Rule() {
  MoveCursor(kListColumn, 9);
  for (int i = 0; i < kRuleLength; ++i) ConWrite(kRule);
}

void DrawList() {
  MoveCursor(kListColumn, 8);
  SetForeground(1);
  ConWrite(kHeader);
  Rule();
  SetForeground(14);  // the header's squares show at once, in yellow
  MoveCursor(5, 8);
  ConWrite(kSquare);
  MoveCursor(43, 8);
  ConWrite(kSquare);
  SetForeground(1);
  MoveCursor(kListColumn, kFirstEntryRow);
  for (int board = 1; board <= kBoardCount; ++board) {
    ConWrite(BoardRows(board));
    MoveCursor(kListColumn, kFirstEntryRow + board);
  }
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
  Detail(kLeftColumn, 10, "SysGod: ", BoardDetails.sysop[i]);
  Detail(kLeftColumn, 11, "Phone: ", BoardDetails.phone[i]);
  Detail(kLeftColumn, 12, "Work Time: ", BoardDetails.workTime[i]);
  Detail(kRightColumn, 10, "Speed: ", BoardDetails.speed[i]);
  Detail(kRightColumn, 11, "Gigz On-Line: ", BoardDetails.storage[i]);
  Detail(kRightColumn, 12, "Running: ", BoardDetails.software[i]);
  Detail(kLowerColumn, 14, "Oriented: ", BoardDetails.oriented[i]);
  Detail(kLowerColumn, 15, "Other Groups: ", BoardDetails.otherGroups[i]);
}

}  // namespace

const BoardRow& BoardRows(int board) {
  return kBoardRows[board - 1];
}

void BoardList() {
  SetDacColor(1, 0, 0, 0);  // the list is drawn unseen
  shell::ClearContentWindow();
  DrawList();
  FadeGrey(1, 1, kListGrey);
  SetDacColor(3, 63, 63, 0);
  RunList({kBoardCount, kFirstEntryRow,
           [](int entry) -> std::string_view { return BoardRows(entry); }, &BoardCard,
           PulseTint::Yellow});
}

void BoardCard(std::uint8_t board) {
  shell::SaveScreen(shell::SavedScreenA());
  FillBoardDetails();
  FadeGrey(1, kListGrey, 0);
  shell::BlankContentWindow();
  MoveCursor(kListColumn, 8);
  SetForeground(14);
  ConWrite(BoardRows(board));
  SetForeground(1);
  Rule();
  WriteDetails(board);
  FadeGrey(1, 1, kListGrey);
  shell::TakeKey();
  FadeGrey(1, kListGrey, 0);
  shell::RestoreScreen(shell::SavedScreenA());
  FadeGrey(1, 1, kListGrey);
}

}  // namespace screens
