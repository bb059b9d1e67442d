// The list mechanism the members and the boards share: a header, a rule and one row per entry in
// the content window, the selected row pulsing in colour 3, Up and Down to move, Enter for the
// entry's card, Esc to leave; and the row texts built to their fixed width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "program/console/short_string.h"
#include "program/main_screen/menu.h"

namespace screens {

inline constexpr int kListColumn = 4;
inline constexpr int kListGrey = 21;  // the dark grey the list's colour 1 fades in to

// A list of entries from column 4: its header on row 8 in colour 1 with two yellow squares, the
// rule on row 9, the rows from first_row; the selected entry is drawn in colour 3 and pulses, Up
// and Down move it (the entry it leaves turns dark grey), Enter opens the entry's card, and Esc
// pressed in the list, not the key that closed a card, ends it with the scan code cleared.
struct ListOf {
  std::string_view header;
  int second_square_column = 0;  // of the header's second square
  int count = 0;
  int first_row = 0;
  std::string_view (*row_text)(int entry) = nullptr;
  void (*open_card)(std::uint8_t entry) = nullptr;
  main_screen::PulseTint tint = main_screen::PulseTint::Red;
};

// The header, the rule and every row, in colour 1.
void DrawList(const ListOf& list);
// The rule under the header: 49 horizontal lines on row 9.
void DrawRule();
void RunList(const ListOf& list);

// A list row of exactly N characters: a blank, the name from position 2, the status right-aligned
// to end at position status_end, blanks elsewhere. A name and status that overlap do not compile
// when the row is built as a constant.
template <std::size_t N>
constexpr console::ShortString<N> ListRow(std::string_view name, std::string_view status,
                                          std::size_t status_end) {
  if (status_end > N || 1 + name.size() + 1 + status.size() > status_end)
    throw "name and status do not fit the row";
  char row[N]{};
  for (char& c : row) c = ' ';
  for (std::size_t i = 0; i < name.size(); ++i) row[1 + i] = name[i];
  for (std::size_t i = 0; i < status.size(); ++i) row[status_end - status.size() + i] = status[i];
  return console::ShortString<N>(std::string_view(row, N));
}

// True when every record's text in the given field fits the table it is copied into.
template <typename Record, std::size_t N, std::size_t Capacity, std::size_t M>
constexpr bool FitIn(const Record (&records)[N], std::string_view Record::*field,
                     const std::array<console::ShortString<Capacity>, M>& /*table*/) {
  for (const Record& record : records)
    if ((record.*field).size() > Capacity) return false;
  return true;
}

}  // namespace screens
