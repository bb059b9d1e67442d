// A text of at most N characters with its length, as every table of the program holds its texts:
// storing more keeps the first N.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace console {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a length byte counts at most 255 characters");

 public:
  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::copy_n(text.begin(), length_, chars_.begin());
  }
  constexpr void Clear() { length_ = 0; }
  constexpr std::size_t Length() const { return length_; }
  constexpr std::string_view View() const { return {chars_.data(), length_}; }
  constexpr operator std::string_view() const { return View(); }  // NOLINT
  // Characters numbered from 1, as the program counts them.
  constexpr char At(std::size_t position) const { return chars_[position - 1]; }

 private:
  std::uint8_t length_ = 0;
  std::array<char, N> chars_{};
};

}  // namespace console
