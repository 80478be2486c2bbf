// SPDX-License-Identifier: MIT
// Internal to the nodesets module: the words of a text as nodeset reads its standard input. Lines
// end at '\n' only (Python's standard input on POSIX); from a '#' to the end of its line is a
// comment; the rest splits at white space (notation_rules.hpp). A '#' ends the word it touches.
//
// Thread safety: a pure function.
#ifndef NODEPART_INTERNAL_NODESETS_DETAIL_WORDS_HPP_
#define NODEPART_INTERNAL_NODESETS_DETAIL_WORDS_HPP_

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "../notation_rules.hpp"

namespace nodepart::nodesets::detail {

// The byte that starts a comment of standard input.
inline constexpr char kCommentMark = '#';

// What a byte is to the word reader: part of a name, a byte no name holds (a bracket, an
// operator, a reserved byte: IsNotInName), or one that may end the word (the comment mark, or
// the first byte of white space, MayStartSpace). One table lookup a byte, and a word found plain
// here is gathered with no scan of its own, rather than the words read into a list and then each
// through the scanner's Add.
enum class WordByte : unsigned char { kName, kNotInName, kMayEnd };

inline constexpr std::array<WordByte, 256> kWordBytes = [] {
  std::array<WordByte, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == kCommentMark || MayStartSpace(c)) {
      table[static_cast<std::size_t>(b)] = WordByte::kMayEnd;
    } else if (IsNotInName(c)) {
      table[static_cast<std::size_t>(b)] = WordByte::kNotInName;
    }
  }
  return table;
}();

// Calls take(word, offset, plain) with each word of `text` in order, its offset in `text`, and
// whether none of its bytes IsNotInName; stops at the first call that returns false. Returns
// whether every call returned true.
template <typename Take>
bool ForEachWord(std::string_view text, Take&& take) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c == kCommentMark) {
      const void* const newline = std::memchr(text.data() + i, '\n', size - i);
      if (newline == nullptr) return true;
      i = static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1;
      continue;
    }
    if (const std::size_t space = SpaceAt(text, i); space != 0) {
      i += space;
      continue;
    }
    const std::size_t start = i;
    bool plain = !IsNotInName(c);
    std::size_t space = 0;  // the white space that ends the word
    ++i;
    // Four bytes a test while all four are of a name.
    const auto kindOf = [&text](std::size_t at) {
      return static_cast<unsigned>(kWordBytes[static_cast<unsigned char>(text[at])]);
    };
    while (size - i >= 4 && (kindOf(i) | kindOf(i + 1) | kindOf(i + 2) | kindOf(i + 3)) == 0) {
      i += 4;
    }
    for (; i < size; ++i) {
      const WordByte kind = kWordBytes[static_cast<unsigned char>(text[i])];
      if (kind == WordByte::kName) continue;
      if (kind == WordByte::kNotInName) {
        plain = false;
        continue;
      }
      if (text[i] == kCommentMark) break;
      space = SpaceAt(text, i);
      if (space != 0) break;
    }
    if (!take(text.substr(start, i - start), start, plain)) return false;
    // Read once, not again as the next word's start.
    i += space;
  }
  return true;
}

}  // namespace nodepart::nodesets::detail

#endif  // NODEPART_INTERNAL_NODESETS_DETAIL_WORDS_HPP_
