// SPDX-License-Identifier: MIT
// The rules of the notation, each written once, for the library and for nodepart-nodeset alike:
// the operators and their characters, the bytes no name holds, white space, and the digits of
// the numbers in names. The grammar itself is in nodesets.hpp.
//
// White space is one definition: the characters of Python's str.isspace(), which ClusterShell's
// nodeset strips around items and splits its standard input at, written in UTF-8:
//   U+0009-000D, U+001C-001F, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
//   U+202F, U+205F, U+3000.
// The parser skips it around an item, a single name may not start or end with it, and the
// command splits its standard input at it. Bytes that are not UTF-8 are never white space. A
// match on the bytes alone is exact: the lead byte of each sequence above can start a character
// but never continue one, so it cannot be the middle of another character, and a decoder that
// meets a bad byte before it starts afresh there.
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

// Compared byte by byte: find's call of memchr, at each comma, cost 31 instructions a name of
// BM_Fold/contiguous/100000/nodepart_text (callgrind, 41.0 against 37.9 million, measured
// 2026-12-21).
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
// run of plain text. One table lookup: find_first_of tries each byte in turn, about 100 of the
// 735 instructions a name of BM_Fold/contiguous/100000/nodepart_names (callgrind, measured
// 2026-12-21).
[[nodiscard]] constexpr bool IsNotInName(char c) noexcept {
  return rules_detail::kNotInName[static_cast<unsigned char>(c)];
}

namespace rules_detail {
inline constexpr std::array<bool, 256> kLeads = [] {
  std::array<bool, 256> leads{};
  for (int b = 0x09; b <= 0x0d; ++b) leads[b] = true;
  for (int b = 0x1c; b <= 0x20; ++b) leads[b] = true;
  for (const int b : {0xc2, 0xe1, 0xe2, 0xe3}) leads[b] = true;
  return leads;
}();
}  // namespace rules_detail

// Whether byte `b` can start white space: one table lookup, for a scan to test before SpaceAt.
// `nodepart-nodeset -f` of 10^5 shuffled names on standard input took 201.6 million
// instructions with SpaceAt on every byte, 189.2 million with this test first (callgrind, measured
// 2026-12-21; the ASCII-only test before it took 184.6 million).
[[nodiscard]] constexpr bool MayStartSpace(char b) noexcept {
  return rules_detail::kLeads[static_cast<unsigned char>(b)];
}

// The length in bytes (1 to 3) of the white-space character that starts at `at` in `text`; 0
// when there is none, or `at` is past the end.
[[nodiscard]] constexpr std::size_t SpaceAt(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size() || !MayStartSpace(text[at])) return 0;
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return 1;
  const auto next = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
  };
  switch (b) {
    case 0xc2:  // U+0085, U+00A0
      return next(1) == 0x85 || next(1) == 0xa0 ? 2 : 0;
    case 0xe1:  // U+1680
      return next(1) == 0x9a && next(2) == 0x80 ? 3 : 0;
    case 0xe2: {
      const unsigned char c = next(2);
      if (next(1) == 0x80) {  // U+2000-200A, U+2028, U+2029, U+202F
        return (c >= 0x80 && c <= 0x8a) || c == 0xa8 || c == 0xa9 || c == 0xaf ? 3 : 0;
      }
      return next(1) == 0x81 && c == 0x9f ? 3 : 0;  // U+205F
    }
    case 0xe3:  // U+3000
      return next(1) == 0x80 && next(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// The length in bytes of the white-space character that ends just before `end` in `text`; 0
// when there is none.
[[nodiscard]] constexpr std::size_t SpaceBefore(std::string_view text, std::size_t end) noexcept {
  if (end == 0) return 0;
  if (static_cast<unsigned char>(text[end - 1]) < 0x80) return SpaceAt(text, end - 1);
  for (std::size_t length = 2; length <= 3 && length <= end; ++length) {
    if (SpaceAt(text, end - length) == length) return length;
  }
  return 0;
}

// Where the text in [first, end) starts and ends once the white space around it is left out.
struct Trimmed {
  std::size_t first;
  std::size_t end;
};

namespace rules_detail {
// Never inline, so that TrimSpace's test is: inlined into it, the loops kept TrimSpace a call,
// which cost BM_Fold/contiguous/100000/nodepart_text 12 instructions a name (callgrind, 33.1
// against 31.9 million, measured 2026-12-21).
[[nodiscard]] [[gnu::noinline]] constexpr Trimmed TrimSpaceAround(std::string_view text,
                                                                  std::size_t first,
                                                                  std::size_t end) noexcept {
  while (first < end && MayStartSpace(text[first])) {
    const std::size_t n = SpaceAt(text, first);
    if (n == 0 || first + n > end) break;
    first += n;
  }
  // The last byte of white space is either ASCII white space or past 0x7f.
  while (end > first &&
         (MayStartSpace(text[end - 1]) || static_cast<unsigned char>(text[end - 1]) >= 0x80)) {
    const std::size_t n = SpaceBefore(text, end);
    if (n == 0 || end - n < first) break;
    end -= n;
  }
  return {first, end};
}
}  // namespace rules_detail

// The offsets of text[first, end) without the white space around it. A piece whose first and
// last bytes can be no part of white space is returned at once, inline: with the call each time,
// BM_Fold/contiguous/100000/nodepart_text took 14 instructions a name more (callgrind, 39.3
// against 37.9 million, measured 2026-12-21).
[[nodiscard]] constexpr Trimmed TrimSpace(std::string_view text, std::size_t first,
                                          std::size_t end) noexcept {
  if (first < end && !MayStartSpace(text[first]) && !MayStartSpace(text[end - 1]) &&
      static_cast<unsigned char>(text[end - 1]) < 0x80) {
    return {first, end};
  }
  return rules_detail::TrimSpaceAround(text, first, end);
}

// Whether `text` is all white space (or empty).
[[nodiscard]] constexpr bool IsAllSpace(std::string_view text) noexcept {
  const Trimmed t = TrimSpace(text, 0, text.size());
  return t.first == t.end;
}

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
// overflow check (which, a digit, cost 7 of the 17 instructions of the loop: callgrind,
// BM_Expand/gaps/100000/nodepart, measured 2026-12-21).
//
// In a text of eight bytes or more, eight bytes are read at once, as one 64-bit word: which of
// them are digits, and the value of those that lead, in a few operations for all of them. Digit
// by digit, SetBuilder::AddWords of `nodepart-nodeset -f` over 857,143 names "nid0000001"... on
// standard input cost 27 instructions a name more (callgrind, 268.9 against 245.9 million,
// measured 2026-12-21).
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
    // The digit's value tested and added as one unsigned byte: IsDigit and then `c - '0'` took 12
    // instructions a digit, 9 so (callgrind, `nodepart-nodeset -f` over 857,143 names
    // "nid0000001"... on standard input: 432.8 against 414.8 million, measured 2026-12-21).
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
