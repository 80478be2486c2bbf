// SPDX-License-Identifier: MIT
// Finding the first byte of a text that needs more than a copy, sixteen bytes at a time.
//
// Written with the vector extensions of GCC and Clang, which compile to SSE2 on x86-64 and to
// the vector unit of other targets, so no intrinsics header reaches the includers. The bytes
// tested come from the rule set's table (rules.hpp).
//
// Internal to the json module; pure functions, safe from any thread.
#ifndef NODEPART_INTERNAL_JSON_DETAIL_SCAN_HPP_
#define NODEPART_INTERNAL_JSON_DETAIL_SCAN_HPP_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rules.hpp"

namespace nodepart::json::detail {

using Block = signed char __attribute__((vector_size(16)));

inline Block LoadBlock(const unsigned char* at) noexcept {
  Block v;
  __builtin_memcpy(&v, at, sizeof v);
  return v;
}

inline void StoreBlock(char* to, Block v) noexcept { __builtin_memcpy(to, &v, sizeof v); }

// 0xFF in each byte of `v` that is one of R's printable specials, 0 in the others.
template <Rules R, std::size_t... I>
[[gnu::always_inline]] inline Block PrintableSpecialBytes(
    Block v, std::index_sequence<I...> /*unused*/) noexcept {
  return ((v == static_cast<signed char>(kPrintableSpecials<R>[I])) | ...);
}

// 0xFF in each byte of `v` that needs more than a copy under R, 0 in the others. Inlined for
// certain, with no lambda in it: GCC 12 sometimes kept a lambda of its own out of line, a call
// for each block scanned.
template <Rules R>
[[gnu::always_inline]] inline Block SpecialBytes(Block v) noexcept {
  static_assert(EscapesAllOutsidePrintable<R>(),
                "the signed compare below stands for every byte outside 0x20 to 0x7F");
  // Signed, the bytes of 0x80 and above are negative, so one compare takes both ranges.
  return (v < 0x20) |
         PrintableSpecialBytes<R>(v, std::make_index_sequence<kPrintableSpecials<R>.size()>{});
}

// The index of the first flagged byte of `mask` (from SpecialBytes), or 16 when there is none:
// in plain C++, from the two halves.
inline std::size_t FirstFlaggedPortable(Block mask) noexcept {
  std::uint64_t halves[2];
  __builtin_memcpy(halves, &mask, sizeof halves);
  if (halves[0] != 0) return static_cast<std::size_t>(__builtin_ctzll(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<std::size_t>(__builtin_ctzll(halves[1])) / 8;
  return 16;
}

// One bit for each byte of `mask` (from SpecialBytes), set for the flagged ones, bit i for byte
// i: in plain C++, byte by byte.
inline std::uint32_t FlaggedBitsPortable(Block mask) noexcept {
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(mask[i] != 0) << i;
  return bits;
}

// As FlaggedBitsPortable; with SSE2, from pmovmskb (through its compiler builtin, so that no
// intrinsics header is needed).
inline std::uint32_t FlaggedBits(Block mask) noexcept {
#if defined(__SSE2__)
  using Chars = char __attribute__((vector_size(16)));
  return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars>(mask)));
#else
  return FlaggedBitsPortable(mask);
#endif
}

// As FirstFlaggedPortable; with SSE2, from FlaggedBits. Measured as above (2026-12-21), against
// FirstFlaggedPortable: the partition record 1,197 against 1,236, the first group record 2,174
// against 2,219, the 4,000-byte field 5,680 against 6,934.
inline std::size_t FirstFlagged(Block mask) noexcept {
#if defined(__SSE2__)
  const std::uint32_t bits = FlaggedBits(mask);
  return bits != 0 ? static_cast<std::size_t>(__builtin_ctz(bits)) : 16;
#else
  return FirstFlaggedPortable(mask);
#endif
}

// A text of 4 to 15 bytes as two overlapping words, its first and its last: Word is
// std::uint64_t from 8 bytes on, std::uint32_t below. Together they cover every byte, so a test
// of both is a test of the text, and a store of both (StoreHalves) copies it.
template <typename Word>
struct Halves {
  Word head;
  Word tail;
};

template <typename Word>
[[gnu::always_inline]] inline Halves<Word> LoadHalves(const unsigned char* p,
                                                      std::size_t n) noexcept {
  Halves<Word> h;
  __builtin_memcpy(&h.head, p, sizeof h.head);
  __builtin_memcpy(&h.tail, p + n - sizeof h.tail, sizeof h.tail);
  return h;
}

// Writes the n bytes that `h` was loaded from to `to`.
template <typename Word>
[[gnu::always_inline]] inline void StoreHalves(char* to, Halves<Word> h, std::size_t n) noexcept {
  __builtin_memcpy(to, &h.head, sizeof h.head);
  __builtin_memcpy(to + n - sizeof h.tail, &h.tail, sizeof h.tail);
}

// The index of the first byte of the n (4 to 15) bytes of `h` that needs more than a copy under
// R, or n: the two words tested as one block, the lanes of a 4-byte Word's block beyond its two
// words filled with plain bytes.
template <Rules R, typename Word>
[[gnu::always_inline]] inline std::size_t FirstSpecialOf(Halves<Word> h, std::size_t n) noexcept {
  Block v;
  if constexpr (sizeof(Word) == 8) {
    using Pair = std::uint64_t __attribute__((vector_size(16)));
    v = reinterpret_cast<Block>(Pair{h.head, h.tail});
  } else {
    using Quarters = std::uint32_t __attribute__((vector_size(16)));
    v = reinterpret_cast<Block>(Quarters{h.head, h.tail, 0x61616161, 0x61616161});  // plain 'a's
  }
  const std::size_t lane = FirstFlagged(SpecialBytes<R>(v));
  if (lane == 16) return n;
  return lane < sizeof(Word) ? lane : n - sizeof(Word) + (lane - sizeof(Word));
}

// The index of the first byte of p[0, n) that needs more than a copy under R, or n. A text
// shorter than sixteen bytes is tested in one step, as Halves.
template <Rules R>
std::size_t FirstSpecial(const unsigned char* p, std::size_t n) noexcept {
  if (n >= 16) {
    std::size_t i = 0;
    // Four blocks at a time, tested as one, while they last; the block found is looked into
    // below.
    for (; i + 64 <= n; i += 64) {
      const Block special =
          SpecialBytes<R>(LoadBlock(p + i)) | SpecialBytes<R>(LoadBlock(p + i + 16)) |
          SpecialBytes<R>(LoadBlock(p + i + 32)) | SpecialBytes<R>(LoadBlock(p + i + 48));
      if (FlaggedBits(special) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
      const std::size_t at = FirstFlagged(SpecialBytes<R>(LoadBlock(p + i)));
      if (at != 16) return i + at;
    }
    if (i == n) return n;
    // The last sixteen bytes; those before i are known to be plain.
    const std::size_t at = FirstFlagged(SpecialBytes<R>(LoadBlock(p + n - 16)));
    return at != 16 ? n - 16 + at : n;
  }
  if (n >= 8) return FirstSpecialOf<R>(LoadHalves<std::uint64_t>(p, n), n);
  if (n >= 4) return FirstSpecialOf<R>(LoadHalves<std::uint32_t>(p, n), n);
  for (std::size_t i = 0; i < n; ++i) {
    if (kTable<R>[p[i]] != kCopy) return i;
  }
  return n;
}

}  // namespace nodepart::json::detail

#endif  // NODEPART_INTERNAL_JSON_DETAIL_SCAN_HPP_
