#include "screens/members.h"

#include <array>
#include <string_view>

#include "screens/screen_parts.h"
#include "shell/art.h"
#include "shell/console.h"
#include "shell/main_program.h"
#include "shell/palette.h"
#include "terminal/ansi.h"

namespace assets {
extern const shell::Art Member1Art;
extern const shell::Art Member2Art;
extern const shell::Art Member3Art;
extern const shell::Art Member4Art;
extern const shell::Art Member5Art;
}  // namespace assets

namespace screens {

namespace {

using shell::ConWrite;
using shell::MoveCursor;
using shell::SetDacColor;
using shell::SetForeground;
using shell::ShortString;

constexpr int kListColumn = 4;
constexpr int kFirstEntryRow = 10;
constexpr int kRuleLength = 49;
constexpr int kHandleLength = 13;  // the row's leading blank and the handle's 12
constexpr int kPictureColumn = 4;
constexpr int kPictureRowAbove = 6;
constexpr int kLabelColumn = 28;
constexpr int kValueColumn = 29;
constexpr std::uint8_t kSquare = 254;
constexpr std::uint8_t kRule = 196;
constexpr int kListGrey = 21;

constexpr std::string_view kHeader =
    " \xFE Handle:                            \xFE"
    " Status: ";
static_assert(kHeader.size() == 48);

constexpr std::array<MemberRow, kMemberCount> kMemberRows = {
    ListRow<49>("Nullptr", "Founder/Coder", 49),
    ListRow<49>("Shadeline", "ANSi/Logo Artist", 49),
    ListRow<49>("Kaleidra", "VGA Artist", 49),
    ListRow<49>("Moth", "Musician", 49),
    ListRow<49>("Quasar", "WHQ Sysop/Courier", 49),
};

// MemberDetails: five parallel tables, member 1 at index 0, filled from the texts below whenever a
// card opens.
struct MemberDetailTables {
  std::array<ShortString<2>, kMemberCount> age{};
  std::array<ShortString<8>, kMemberCount> realName{};
  std::array<ShortString<20>, kMemberCount> status{};
  std::array<ShortString<30>, kMemberCount> contact{};
  std::array<ShortString<30>, kMemberCount> comment{};
};
MemberDetailTables MemberDetails;

using Texts = std::array<std::string_view, kMemberCount>;
constexpr Texts kAges = {"19", "17", "18", "20", "22"};
constexpr Texts kRealNames = {"Tobias", "Mira", "Lena", "Jonas", "Daniel"};
constexpr Texts kStatuses = {"Founder, Coder", "ANSi & Logo Artist", "VGA Artist",
                             "Musician (HSC/S3M)", "WHQ Sysop, Courier"};
constexpr Texts kContacts = {"2:555/101.1 aka 2:555/120.1", "shadeline@example.org", "2:555/120.3",
                             "moth@example.org", "2:555/101 aka 2:555/137"};
constexpr Texts kComments = {"Sleep is a 16-bit concept.", "Two colours a cell is plenty.",
                             "Palette cycling is an art form", "Nine channels, one moth.",
                             "Upload first, then we talk."};

constexpr bool FitIn(const Texts& texts, std::size_t capacity) {
  for (std::string_view t : texts)
    if (t.size() > capacity) return false;
  return true;
}
static_assert(FitIn(kAges, 2) && FitIn(kRealNames, 8) && FitIn(kStatuses, 20) &&
              FitIn(kContacts, 30) && FitIn(kComments, 30));

void FillMemberDetails() {
  for (int i = 0; i < kMemberCount; ++i) {
    MemberDetails.age[i].Assign(kAges[i]);
    MemberDetails.realName[i].Assign(kRealNames[i]);
    MemberDetails.status[i].Assign(kStatuses[i]);
    MemberDetails.contact[i].Assign(kContacts[i]);
    MemberDetails.comment[i].Assign(kComments[i]);
  }
}

const shell::Art& PictureArt(int member) {
  static const std::array<const shell::Art*, kMemberCount> pictures = {
      &assets::Member1Art, &assets::Member2Art, &assets::Member3Art, &assets::Member4Art,
      &assets::Member5Art};
  return *pictures[member - 1];
}

void DrawList() {
  SetForeground(1);
  MoveCursor(kListColumn, 8);
  ConWrite(kHeader);
  SetForeground(14);  // the header's squares show at once, in yellow
  MoveCursor(5, 8);
  ConWrite(kSquare);
  MoveCursor(42, 8);
  ConWrite(kSquare);
  SetForeground(1);
  MoveCursor(kListColumn, 9);
  for (int i = 0; i < kRuleLength; ++i) ConWrite(kRule);
  MoveCursor(kListColumn, kFirstEntryRow);
  for (int member = 1; member <= kMemberCount; ++member) {
    ConWrite(MemberRows(member));
    MoveCursor(kListColumn, kFirstEntryRow + member);
  }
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
  ConWrite(MemberDetails.realName[i]);
  Label(9, " Age: ");
  SetForeground(15);
  ConWrite(MemberDetails.age[i]);
  Label(10, " Status: ");
  SetForeground(15);
  ConWrite(MemberDetails.status[i]);
  Label(11, " Contact Address: ");
  MoveCursor(kValueColumn, 12);
  SetForeground(15);
  ConWrite(MemberDetails.contact[i]);
  Label(14, " Comments: ");
  MoveCursor(kValueColumn, 15);
  SetForeground(15);
  ConWrite(MemberDetails.comment[i]);
}

}  // namespace

const MemberRow& MemberRows(int member) {
  return kMemberRows[member - 1];
}

void MemberPicture(int member) {
  const shell::Art& art = PictureArt(member);
  int row = 0;
  bool row_open = false;
  for (const shell::ArtString& piece : art) {
    if (!row_open) {
      ++row;
      MoveCursor(kPictureColumn, kPictureRowAbove + row);
      row_open = true;
    }
    terminal::AnsiWrite(piece.text);
    if (piece.line_end) row_open = false;
  }
}

void MembersList() {
  shell::ClearContentWindow();
  SetDacColor(1, 0, 0, 0);  // the list is drawn unseen
  DrawList();
  FadeGrey(1, 1, kListGrey);
  SetDacColor(3, 63, 0, 0);
  RunList({kMemberCount, kFirstEntryRow,
           [](int entry) -> std::string_view { return MemberRows(entry); }, &MemberCard,
           PulseTint::Red});
}

void MemberCard(std::uint8_t member) {
  shell::SaveScreen(shell::SavedScreenA());
  SetDacColor(3, 0, 0, 0);
  SetDacColor(1, 0, 0, 42);  // the pictures' blue
  SetDacColor(0, 63, 63, 63);
  FillMemberDetails();
  shell::BlankContentWindow();
  MemberPicture(member);
  FadeGrey(0, 62, 0);
  WriteDetails(member);
  FadeGrey(3, 0, kListGrey);
  shell::TakeKey();
  FadeGrey(3, kListGrey, 0);
  SetDacColor(1, 0, 0, 0);
  shell::RestoreScreen(shell::SavedScreenA());
  FadeGrey(1, 0, kListGrey);
}

}  // namespace screens
