// The members list: one row per member, a red pulsing highlight, Enter for the member's card with
// a framed portrait, Esc back to the menu.
#pragma once

#include <array>
#include <cstdint>

#include "program/console/short_string.h"

namespace screens {

inline constexpr int kMemberCount = 5;
using MemberRow = console::ShortString<49>;

// MemberDetails: five parallel tables, member 1 at index 0, filled from the section's records
// whenever a card opens; of one run (a part of shell::Program).
struct MemberDetailTables {
  std::array<console::ShortString<2>, kMemberCount> age{};
  std::array<console::ShortString<8>, kMemberCount> realName{};
  std::array<console::ShortString<20>, kMemberCount> status{};
  std::array<console::ShortString<30>, kMemberCount> contact{};
  std::array<console::ShortString<30>, kMemberCount> comment{};
};

// Member 1 to 5: a blank, the handle padded to 12, the status ending at position 49.
const MemberRow& MemberRows(int member);

// Draws the member's portrait, 21 columns by 10 rows from column 4, row 7.
void MemberPicture(int member);

void MembersList();
void MemberCard(std::uint8_t member);  // returns after one key

}  // namespace screens
