#include "program/screens/members.h"

#include <array>
#include <string_view>

#include "assets/member_1_art.h"
#include "assets/member_2_art.h"
#include "assets/member_3_art.h"
#include "assets/member_4_art.h"
#include "assets/member_5_art.h"
#include "program/ansi/ansi.h"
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

constexpr int kFirstEntryRow = 10;
constexpr int kHandleLength = 13;  // the row's leading blank and the handle's 12
constexpr int kPictureColumn = 4;
constexpr int kPictureRowAbove = 6;
constexpr int kLabelColumn = 28;
constexpr int kValueColumn = 29;
constexpr int kSecondSquareColumn = 42;

constexpr std::string_view kHeader =
    " \xFE Handle:                            \xFE"
    " Status: ";
static_assert(kHeader.size() == 48);

constexpr std::array<MemberRow, kMemberCount> kMemberRows = {
    ListRow<49>("Overlay", "Founder/Coder", 49),
    ListRow<49>("Shadeline", "ANSi/Logo Artist", 49),
    ListRow<49>("Kaleidra", "VGA Artist", 49),
    ListRow<49>("Moth", "Musician", 49),
    ListRow<49>("Quasar", "WHQ Sysop/Courier", 49),
};

MemberDetailTables& MemberDetails() {
  return console::ThisRun<MemberDetailTables>::Get();
}

// What each card says of its member, member 1 first.
struct MemberText {
  std::string_view age, realName, status, contact, comment;
};

constexpr MemberText kMembers[kMemberCount] = {
    {"19", "Toby", "Founder/Coder", "2:555/101.1 aka 2:555/120.1", "Sleep is a 16-bit concept."},
    {"17", "Kirsty", "ANSi/Logo Artist", "2:555/120 aka 2:555/101.2",
     "Two colours a cell is plenty."},
    {"18", "Kate", "VGA Artist", "2:555/120.3", "Palette cycling is art, too."},
    {"20", "Jon", "Musician", "Jon.Ash@f7.n555.z2.fidonet.org", "Nine channels, one moth."},
    {"22", "Daniel", "WHQ Sysop/Courier", "2:555/101 aka 2:555/7.1", "Upload first, then we talk."},
};

static_assert(FitIn(kMembers, &MemberText::age, MemberDetailTables{}.age) &&
              FitIn(kMembers, &MemberText::realName, MemberDetailTables{}.realName) &&
              FitIn(kMembers, &MemberText::status, MemberDetailTables{}.status) &&
              FitIn(kMembers, &MemberText::contact, MemberDetailTables{}.contact) &&
              FitIn(kMembers, &MemberText::comment, MemberDetailTables{}.comment));

void FillMemberDetails() {
  for (int i = 0; i < kMemberCount; ++i) {
    MemberDetails().age[i].Assign(kMembers[i].age);
    MemberDetails().realName[i].Assign(kMembers[i].realName);
    MemberDetails().status[i].Assign(kMembers[i].status);
    MemberDetails().contact[i].Assign(kMembers[i].contact);
    MemberDetails().comment[i].Assign(kMembers[i].comment);
  }
}

const console::Art& PictureArt(int member) {
  static const std::array<const console::Art*, kMemberCount> pictures = {
      &assets::Member1Art, &assets::Member2Art, &assets::Member3Art, &assets::Member4Art,
      &assets::Member5Art};
  return *pictures[member - 1];
}

const ListOf& MemberList() {
  static const ListOf list = {kHeader,
                              kSecondSquareColumn,
                              kMemberCount,
                              kFirstEntryRow,
                              [](int entry) -> std::string_view { return MemberRows(entry); },
                              &MemberCard,
                              main_screen::PulseTint::Red};
  return list;
}

// Labels go out in colour 3, black until they fade in; values in white show at once.
void Label(int row, std::string_view label) {
  MoveCursor(kLabelColumn, row);
  SetForeground(3);
  ConWrite(label);
}

void WriteDetails(int member) {
  const int i = member - 1;
  Label(7, " Handle:");
  SetForeground(15);
  for (int position = 1; position <= kHandleLength; ++position)
    ConWrite(static_cast<std::uint8_t>(MemberRows(member).At(position)));
  Label(8, " Real Name: ");
  SetForeground(15);
  ConWrite(MemberDetails().realName[i]);
  Label(9, " Age: ");
  SetForeground(15);
  ConWrite(MemberDetails().age[i]);
  Label(10, " Status: ");
  SetForeground(15);
  ConWrite(MemberDetails().status[i]);
  Label(11, " Contact Address: ");
  MoveCursor(kValueColumn, 12);
  SetForeground(15);
  ConWrite(MemberDetails().contact[i]);
  Label(14, " Comments: ");
  MoveCursor(kValueColumn, 15);
  SetForeground(15);
  ConWrite(MemberDetails().comment[i]);
}

}  // namespace

const MemberRow& MemberRows(int member) {
  return kMemberRows[member - 1];
}

void MemberPicture(int member) {
  const console::Art& art = PictureArt(member);
  int row = 0;
  bool row_open = false;
  for (const console::ArtString& piece : art) {
    if (!row_open) {
      ++row;
      MoveCursor(kPictureColumn, kPictureRowAbove + row);
      row_open = true;
    }
    ansi::AnsiWrite(piece.text);
    if (piece.line_end) row_open = false;
  }
}

void MembersList() {
  main_screen::ClearContentWindow();
  SetDacColor(1, 0, 0, 0);  // the list is drawn unseen
  DrawList(MemberList());
  FadeGrey(1, 1, kListGrey);
  SetDacColor(3, 63, 0, 0);
  RunList(MemberList());
}

void MemberCard(std::uint8_t member) {
  console::SaveScreen(main_screen::SavedScreenA());
  SetDacColor(3, 0, 0, 0);
  SetDacColor(1, 0, 0, 42);  // the pictures' blue
  SetDacColor(0, 63, 63, 63);
  FillMemberDetails();
  main_screen::BlankContentWindow();
  MemberPicture(member);
  FadeGrey(0, 62, 0);
  WriteDetails(member);
  FadeGrey(3, 0, kListGrey);
  console::TakeKey();
  FadeGrey(3, kListGrey, 0);
  SetDacColor(1, 0, 0, 0);
  console::RestoreScreen(main_screen::SavedScreenA());
  FadeGrey(1, 0, kListGrey);
}

}  // namespace screens
