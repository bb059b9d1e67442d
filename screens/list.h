// What the information screens share: the grey fades of one colour-table entry, the breathing of a
// list's highlight, and list rows built to their fixed width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/main_program.h"
#include "shell/short_string.h"

namespace screens {

// Sets the entry to level, level, level for every level from `from` to `to`, in either direction,
// one level a frame.
void FadeGrey(std::uint8_t entry, int from, int to);

// The highlight's colour: red follows the level for both, green only for yellow; blue stays off.
enum class PulseTint { Red, Yellow };

// Colour 3 breathes, one step a frame, until a key waits; at least one step is always taken.
void PulseUntilKey(shell::PulseState& pulse, PulseTint tint);

// A list of entries from column 4: the selected entry is drawn in colour 3 and pulses, Up and Down
// move it (the entry it leaves turns dark grey), Enter opens the entry's card, and Esc pressed in
// the list, not the key that closed a card, ends it with the scan code cleared.
struct ListOf {
  int count = 0;
  int first_row = 0;
  std::string_view (*row_text)(int entry) = nullptr;
  void (*open_card)(std::uint8_t entry) = nullptr;
  PulseTint tint = PulseTint::Red;
};
void RunList(const ListOf& list);

// A list row of exactly N characters: a blank, the name from position 2, the status right-aligned
// to end at position status_end, blanks elsewhere. A name and status that overlap do not compile
// when the row is built as a constant.
template <std::size_t N>
constexpr shell::ShortString<N> ListRow(std::string_view name, std::string_view status,
                                        std::size_t status_end) {
  if (status_end > N || 1 + name.size() + 1 + status.size() > status_end)
    throw "name and status do not fit the row";
  char row[N]{};
  for (char& c : row) c = ' ';
  for (std::size_t i = 0; i < name.size(); ++i) row[1 + i] = name[i];
  for (std::size_t i = 0; i < status.size(); ++i) row[status_end - status.size() + i] = status[i];
  return shell::ShortString<N>(std::string_view(row, N));
}

}  // namespace screens
