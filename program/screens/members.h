// The members list: one row per member, a red pulsing highlight, Enter for the member's card with
// a framed portrait, Esc back to the menu.
#pragma once

#include <cstdint>

#include "program/console/short_string.h"

namespace screens {

inline constexpr int kMemberCount = 5;
using MemberRow = console::ShortString<49>;

// Member 1 to 5: a blank, the handle padded to 12, the status ending at position 49.
const MemberRow& MemberRows(int member);

// Draws the member's portrait, 21 columns by 10 rows from column 4, row 7.
void MemberPicture(int member);

void MembersList();
void MemberCard(std::uint8_t member);  // returns after one key

}  // namespace screens
