// SPDX-License-Identifier: MIT
// The rules of the notation, each written once, for the library and for nodepart-nodeset alike:
// the operators and their characters, the bytes no name holds, white space, and the digits of
// the numbers in names. The grammar itself is in nodesets.hpp.
//
// White space is Python's str.isspace() (text/python.hpp), which ClusterShell's nodeset strips
// around items and splits its standard input at: the parser skips it around an item and around
// the numbers of a bracket group, a single name may not start or end with it, and the command
// splits its standard input at it.
//
// Thread safety: constants and pure functions.
#ifndef NODEPART_INTERNAL_NODESETS_NOTATION_RULES_HPP_
#define NODEPART_INTERNAL_NODESETS_NOTATION_RULES_HPP_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "../text/python.hpp"

namespace nodepart::nodesets {

// The set operations of the notation, and of NodeSet::Apply.
enum class Op { kUnion, kIntersection, kDifference, kSymmetricDifference };

// The operator a character writes between two items: ',' union, '!' difference, '&'
// intersection, '^' symmetric difference.
[[nodiscard]] constexpr std::optional<Op> OperatorOf(char c) noexcept {
  switch (c) {
    case ',':
      return Op::kUnion;
    case '!':
      return Op::kDifference;
    case '&':
      return Op::kIntersection;
    case '^':
      return Op::kSymmetricDifference;
    default:
      return std::nullopt;
  }
}

// Whether a name of a set `op` another keeps its place, given whether it is in the left set and
// in the right one.
[[nodiscard]] constexpr bool Keeps(Op op, bool inLeft, bool inRight) noexcept {
  switch (op) {
    case Op::kUnion:
      return inLeft || inRight;
    case Op::kIntersection:
      return inLeft && inRight;
    case Op::kDifference:
      return inLeft && !inRight;
    case Op::kSymmetricDifference:
      return inLeft != inRight;
  }
  return false;
}

// The bytes nodeset reads as a node group ('@') and as wildcards ('*', '?'): reserved, never
// part of a name, until node groups have a meaning here.
inline constexpr char kGroupMark = '@';
inline constexpr std::string_view kWildcards = "*?";

// Compared byte by byte, without find's call of memchr at each comma.
[[nodiscard]] constexpr bool IsReserved(char c) noexcept {
  static_assert(kWildcards.size() == 2);
  return c == kGroupMark || c == kWildcards[0] || c == kWildcards[1];
}

namespace rules_detail {
inline constexpr std::array<bool, 256> kNotInName = [] {
  std::array<bool, 256> table{};
  for (const char c : {'[', ']', '@', '*', '?'}) table[static_cast<unsigned char>(c)] = true;
  for (int c = 0; c < 256; ++c) {
    if (OperatorOf(static_cast<char>(c))) table[static_cast<std::size_t>(c)] = true;
  }
  return table;
}();
}  // namespace rules_detail

// Whether byte `c` can be part of no name: a bracket, an operator or a reserved byte. It ends a
// run of plain text. One table lookup, where find_first_of tries each byte in turn.
[[nodiscard]] constexpr bool IsNotInName(char c) noexcept {
  return rules_detail::kNotInName[static_cast<unsigned char>(c)];
}

// White space, Python's str.isspace() (text/python.hpp), named here as the notation uses it.
using text::IsAllSpace;
using text::MayStartSpace;
using text::SpaceAt;
using text::SpaceBefore;
using text::Trimmed;
using text::TrimSpace;

// Digits: every maximal run of ASCII decimal digits in a name is a number, which must fit in 64
// bits.
[[nodiscard]] constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The end of the run of decimal digits that starts at `at` (at itself when there is none).
[[nodiscard]] constexpr std::size_t DigitRunEnd(std::string_view text, std::size_t at) noexcept {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The value of a run of decimal digits, or false when it is past 64 bits (`value` untouched).
[[nodiscard]] constexpr bool DigitsValue(std::string_view digits, std::uint64_t& value) noexcept {
  std::uint64_t v = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// A run of decimal digits read in one pass: where it ends, and its value when it fits 64 bits.
struct Digits {
  std::size_t end;
  std::uint64_t value;
  bool fits;
};

// A run of fewer than 20 digits always fits; only a longer one is converted again with the
// overflow check, which is much of the loop's cost a digit.
//
// In a text of eight bytes or more, eight bytes are read at once, as one 64-bit word: which of
// them are digits, and the value of those that lead, in a few operations for all of them rather
// than digit by digit.
[[nodiscard]] constexpr Digits ReadDigits(std::string_view text, std::size_t at) noexcept {
  const std::size_t start = at;
  std::uint64_t value = 0;
  const char* digit = text.data() + at;
  const char* const end = text.data() + text.size();
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little &&
      text.size() >= 8) {
    // Fewer than eight bytes left: the last eight of the text, moved down to start at `at`, the
    // bytes past the end zeros (no digits).
    const auto left = static_cast<std::size_t>(end - digit);
    if (left == 0) return {at, 0, true};
    std::uint64_t word = 0;
    if (left >= 8) {
      std::memcpy(&word, digit, sizeof word);
    } else {
      std::memcpy(&word, end - 8, sizeof word);
      word >>= 8 * (8 - left);
    }
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
    constexpr std::uint64_t kZeros = 0x3030303030303030;  // '0' in every byte
    // A byte is a digit when its high half is 3 both as it is and plus 6 ('9' + 6 = 0x3F). A
    // carry out of a byte above 0xF9 reaches only the bytes after a byte that is no digit.
    const std::uint64_t other =
        ((word & kHigh) ^ kZeros) | (((word + 0x0606060606060606) & kHigh) ^ kZeros);
    const auto count = static_cast<unsigned>(other == 0 ? 8 : std::countr_zero(other) / 8);
    if (count == 0) return {at, 0, true};
    // The digits' values, the first in the lowest byte, moved up so that the bytes before them
    // are zeros, then paired, quadrupled and joined (the first digit the most significant).
    std::uint64_t digits = (word - kZeros) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
              (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
             32;
    if (count < 8) return {at + count, digits, true};
    value = digits;
    digit += 8;
  }
  for (; digit != end; ++digit) {
    // The digit's value tested and added as one unsigned byte, not IsDigit and then `c - '0'`.
    const unsigned digitValue = static_cast<unsigned char>(*digit) - unsigned{'0'};
    if (digitValue > 9) break;
    value = value * 10 + digitValue;
  }
  at = static_cast<std::size_t>(digit - text.data());
  bool fits = true;
  if (at - start >= 20) fits = DigitsValue(text.substr(start, at - start), value);
  return {at, value, fits};
}

// The number of decimal digits of `value` (1 for 0).
[[nodiscard]] constexpr unsigned DigitCount(std::uint64_t value) noexcept {
  unsigned digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Writes the digits of `value` zero-padded to `width` into `digits`.
constexpr void WriteDigits(char* digits, std::uint64_t width, std::uint64_t value) noexcept {
  for (std::uint64_t i = width; i > 0; --i) {
    digits[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Counts the `width` digits at `digits` up by one, in place (the number below 10^width - 1): a
// name of a range costs an increment, not a conversion.
constexpr void CountUp(char* digits, std::uint64_t width) noexcept {
  std::uint64_t i = width;
  while (digits[i - 1] == '9') {
    digits[i - 1] = '0';
    --i;
  }
  ++digits[i - 1];
}

// Appends " at offset <offset>" to the text of an error found at byte `offset` of some input: the
// one place that writes it.
inline void AppendAtOffset(std::string& text, std::size_t offset) {
  text.append(" at offset ").append(std::to_string(offset));
}

}  // namespace nodepart::nodesets

#endif  // NODEPART_INTERNAL_NODESETS_NOTATION_RULES_HPP_
