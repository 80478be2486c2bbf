// SPDX-License-Identifier: MIT
// The escaper behind the append functions of escape.hpp: plain runs found by the block scanner
// and copied whole, every other byte written by its rule from the table; short texts, and the
// short rests of long ones, escaped in one pass into room for their longest escaping.
//
// Internal to the json module; included by escape.hpp, which states the contract.
#ifndef NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_
#define NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../escape.hpp"
#include "rules.hpp"
#include "scan.hpp"

namespace nodepart::json {
namespace detail {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// An Output that lends the bytes at its end to be written in place: Room(n) gives n writable
// bytes there, or nullptr when it has not that many without growing; Commit(n) keeps the first n
// of them.
template <typename Out>
concept InPlace = requires(Out& out, std::size_t n) {
  { out.Room(n) } -> std::same_as<char*>;
  out.Commit(n);
};

// True when the valid sequence of `length` bytes at `p` is a line separator (U+2028 or U+2029)
// that R escapes.
template <Rules R>
[[gnu::always_inline]] inline bool EscapedSeparator(const unsigned char* p,
                                                    std::size_t length) noexcept {
  return R.escapeLineSeparators && length == 3 && p[0] == 0xE2 && p[1] == 0x80 &&
         (p[2] & 0xFE) == 0xA8;
}

// The length of the UTF-8 sequence that starts at `p`, a byte the table marks kMultibyte, when
// R copies it whole; 0 when it is escaped (a byte that starts no valid sequence, or an escaped
// line separator).
template <Rules R>
[[gnu::always_inline]] inline std::size_t CopiedLength(const unsigned char* p,
                                                       const unsigned char* end) noexcept {
  const std::size_t length = text::Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
  return EscapedSeparator<R>(p, length) ? 0 : length;
}

// Whether `out` asks for record strings that keep their invalid bytes (escape.hpp): read only
// where such a byte has been found.
template <typename Out>
[[gnu::always_inline]] inline bool KeepsInvalidBytes(const Out& out) noexcept {
  if constexpr (requires { out.KeepsInvalidBytes(); }) {
    return out.KeepsInvalidBytes();
  } else {
    return false;
  }
}

// Writes the escape of the byte at `p`, one that neither the table nor CopiedLength copies, to
// `to` (room for six bytes), moves `p` past the bytes it stands for, and returns the end of what
// it wrote. A byte that starts no valid sequence is \ufffd, or its byte escape when `keepBytes`
// says so under rules that keep them.
template <Rules R>
[[gnu::always_inline]] inline char* WriteEscape(const unsigned char*& p, const unsigned char* end,
                                                char* to, bool keepBytes) noexcept {
  const unsigned char c = *p;
  const char action = kTable<R>[c];
  if (action == kMultibyte) {
    const std::size_t length = text::Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
    const bool separator = EscapedSeparator<R>(p, length);
    if (R.keepInvalidBytes && !separator && keepBytes) [[unlikely]] {
      const char escape[6] = {'\\', 'u', 'd', 'c', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      __builtin_memcpy(to, escape, sizeof escape);
      ++p;
      return to + 6;
    }
    __builtin_memcpy(to, !separator ? "\\ufffd" : p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
    p += separator ? 3 : 1;
    return to + 6;
  }
  ++p;
  if (action == kHex) {
    const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    __builtin_memcpy(to, escape, sizeof escape);
    return to + 6;
  }
  to[0] = '\\';
  to[1] = action;
  return to + 2;
}

// Below this many bytes, a text (or the rest of one) is escaped in one pass into room for its
// longest escaping, six bytes a byte: such texts are the common case, and the rests of longer
// ones tend to be dense in escapes, like the double-encoded JSON texts of the group records.
inline constexpr std::size_t kShortRest = 32;
// The room EscapeShort needs beyond the longest escaping: it copies kShortRest bytes at a time.
inline constexpr std::size_t kShortSlack = kShortRest;
inline constexpr std::size_t kShortRoom = 6 * kShortRest + kShortSlack + 2;  // and two quotes

// Copies the n bytes at `from`, fewer than 32, to `to`: two overlapping moves of the widest
// size they cover.
[[gnu::always_inline]] inline void CopyShort(unsigned char* to, const unsigned char* from,
                                             std::size_t n) noexcept {
  if (n >= 16) {
    Block head = LoadBlock(from);
    Block tail = LoadBlock(from + n - 16);
    __builtin_memcpy(to, &head, 16);
    __builtin_memcpy(to + n - 16, &tail, 16);
  } else if (n >= 8) {
    const Halves<std::uint64_t> h = LoadHalves<std::uint64_t>(from, n);
    StoreHalves(reinterpret_cast<char*>(to), h, n);
  } else if (n >= 4) {
    const Halves<std::uint32_t> h = LoadHalves<std::uint32_t>(from, n);
    StoreHalves(reinterpret_cast<char*>(to), h, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Writes the n bytes at `p`, fewer than kShortRest, escaped to `to`, which has room for six
// bytes a byte and kShortSlack more, and returns the end of what it wrote. The text is laid in a
// local array, plain bytes after it, and its special bytes found at once, as a mask of two
// blocks; then for each special byte, the rest of the text from where the output stands is
// copied in one piece of kShortRest bytes, and the special byte's escape written over the copy
// from its place: no scan from each special byte on to the next.
template <Rules R>
[[gnu::noinline]] char* EscapeShort(const unsigned char* const p, const std::size_t n, char* to,
                                    bool keepBytes) noexcept {
  unsigned char text[2 * kShortRest];  // from any place up to n, kShortRest bytes can be read
  __builtin_memset(text, 'a', sizeof text);
  CopyShort(text, p, n);
  std::uint64_t special = FlaggedBits(SpecialBytes<R>(LoadBlock(text))) |
                          FlaggedBits(SpecialBytes<R>(LoadBlock(text + 16))) << 16;
  const unsigned char* const end = p + n;
  std::size_t from = 0;  // the first byte of the text not yet written
  while (special != 0) {
    __builtin_memcpy(to, text + from, kShortRest);
    const auto at = static_cast<std::size_t>(__builtin_ctzll(special));
    to += at - from;
    const unsigned char* q = p + at;
    std::size_t length = 0;
    if (kTable<R>[*q] == kMultibyte && (length = CopiedLength<R>(q, end)) != 0) {
      to += length;  // copied with the rest
      from = at + length;
    } else {
      to = WriteEscape<R>(q, end, to, keepBytes);
      from = static_cast<std::size_t>(q - p);
    }
    special &= ~std::uint64_t{0} << from;
  }
  __builtin_memcpy(to, text + from, kShortRest);
  return to + (n - from);
}

// EscapeShort for the n bytes at `p`, fewer than kShortRest, for `out`, with a text of 1 to 15
// bytes that needs no escaping, the common case, copied inline: so EscapeShort, and the read of
// whether `out` keeps invalid bytes, are for texts with a special byte only, or for 16 bytes and
// more, which AppendQuotedOutOfLine has scanned.
template <Rules R, typename Out>
[[gnu::always_inline]] inline char* EscapeText(const unsigned char* p, std::size_t n, char* to,
                                               const Out& out) noexcept {
  std::size_t at = 0;
  if (n >= 16) {
    // Only out of line (AppendQuoted inlines texts of fewer than sixteen bytes), where it saves
    // the tests below.
    return EscapeShort<R>(p, n, to, KeepsInvalidBytes(out));
  }
  if (n >= 8) {
    const Halves<std::uint64_t> h = LoadHalves<std::uint64_t>(p, n);
    StoreHalves(to, h, n);
    at = FirstSpecialOf<R>(h, n);
  } else if (n >= 4) {
    const Halves<std::uint32_t> h = LoadHalves<std::uint32_t>(p, n);
    StoreHalves(to, h, n);
    at = FirstSpecialOf<R>(h, n);
  } else if (n != 0) {
    // The first, the middle and the last byte are all of them.
    const unsigned char first = p[0];
    const unsigned char middle = p[n / 2];
    const unsigned char last = p[n - 1];
    to[0] = static_cast<char>(first);
    to[n / 2] = static_cast<char>(middle);
    to[n - 1] = static_cast<char>(last);
    static_assert(kCopy == 0);
    if ((kTable<R>[first] | kTable<R>[middle] | kTable<R>[last]) == kCopy) return to + n;
  } else {
    return to;
  }
  if (at == n) return to + n;
  return EscapeShort<R>(p + at, n - at, to + at, KeepsInvalidBytes(out));
}

// What `write` (char* to -> the end of what it wrote) writes, kMaxBytes at most, appended to
// `out` through a chunk on the stack.
template <std::size_t kMaxBytes, Output Out, typename Write>
void WriteThroughChunk(Out& out, const Write& write) {
  char chunk[kMaxBytes];
  const char* const end = write(chunk);
  out.append(chunk, static_cast<std::size_t>(end - chunk));
}

template <std::size_t kMaxBytes, Output Out, typename Write>
[[gnu::noinline]] void WriteThroughChunkOutOfLine(Out& out, const Write& write) {
  WriteThroughChunk<kMaxBytes>(out, write);
}

// What `write` writes, at most `room` bytes (kMaxBytes at most), appended to `out`: in place when
// `out` lends the room without growing, else through a chunk.
template <std::size_t kMaxBytes, Output Out, typename Write>
[[gnu::always_inline]] inline void WriteInRoom(Out& out, std::size_t room, const Write& write) {
  if constexpr (InPlace<Out>) {
    if (char* const to = out.Room(room)) [[likely]] {
      out.Commit(static_cast<std::size_t>(write(to) - to));
      return;
    }
    WriteThroughChunkOutOfLine<kMaxBytes>(out, write);
  } else {
    WriteThroughChunk<kMaxBytes>(out, write);
  }
}

// Writers for WriteInRoom: the rest of a text, [p, end), fewer than kShortRest bytes, escaped;
// a text of fewer than kShortRest bytes escaped between quotes. Function objects rather than
// lambdas, so that their calls are inlined for certain.
template <Rules R>
struct RestWriter {
  const unsigned char* p;
  const unsigned char* end;
  bool keepBytes;
  [[gnu::always_inline]] char* operator()(char* to) const noexcept {
    return EscapeShort<R>(p, static_cast<std::size_t>(end - p), to, keepBytes);
  }
};

template <Rules R, typename Out>
struct QuotedWriter {
  const unsigned char* p;
  std::size_t n;
  const Out& out;
  [[gnu::always_inline]] char* operator()(char* to) const noexcept {
    *to = '"';
    char* const last = EscapeText<R>(p, n, to + 1, out);
    *last = '"';
    return last + 1;
  }
};

// Appends the bytes [run, p) of a text, copied as they are.
template <Output Out>
[[gnu::always_inline]] inline void AppendRun(Out& out, const unsigned char* run,
                                             const unsigned char* p) {
  if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

// Appends `text` escaped, whose bytes before `from` are plain: plain runs found by the block
// scanner and appended whole, each escape appended after its run, and the short rest escaped in
// one pass. Kept out of line, as texts that need escaping are the rarer ones.
template <Rules R, Output Out>
[[gnu::noinline]] void AppendEscaped(Out& out, std::string_view text, std::size_t from = 0) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const unsigned char* run = begin;  // start of the bytes copied as they are
  const unsigned char* p = begin + from;
  while (p < end) {
    if (static_cast<std::size_t>(end - p) < kShortRest) {
      AppendRun(out, run, p);
      WriteInRoom<kShortRoom>(out, 6 * static_cast<std::size_t>(end - p) + kShortSlack,
                              RestWriter<R>{p, end, KeepsInvalidBytes(out)});
      return;
    }
    // Long plain stretches are skipped a block at a time.
    p += FirstSpecial<R>(p, static_cast<std::size_t>(end - p));
    if (p == end) break;
    if (kTable<R>[*p] == kMultibyte) {
      if (const std::size_t length = CopiedLength<R>(p, end)) {
        p += length;  // copied with the run
        continue;
      }
    }
    AppendRun(out, run, p);
    char escape[16];  // six bytes at most; sixteen, the widest copy an append may make
    out.append(escape, static_cast<std::size_t>(
                           WriteEscape<R>(p, end, escape, KeepsInvalidBytes(out)) - escape));
    run = p;
  }
  AppendRun(out, run, p);
}

// Appends `text` as a quoted string escaped by R, whatever its length: copied whole when it needs
// no escaping, the common case; else a short text in one piece, in place when the buffer has the
// room, and a longer one by AppendEscaped from its first special byte.
template <Rules R, Output Out>
[[gnu::noinline]] void AppendQuotedOutOfLine(Out& out, std::string_view text) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n < kShortRest) {
    WriteInRoom<kShortRoom>(out, 6 * n + kShortSlack + 2, QuotedWriter<R, Out>{p, n, out});
    return;
  }
  const std::size_t special = FirstSpecial<R>(p, n);
  out.push_back('"');
  if (special == n) {
    out.append(text.data(), n);
  } else {
    AppendEscaped<R>(out, text, special);
  }
  out.push_back('"');
}

// The same, with the common case inlined: a text of fewer than sixteen bytes, written in place
// when the buffer has the room, and copied as it is when it needs no escaping.
template <Rules R, Output Out>
[[gnu::always_inline]] inline void AppendQuoted(Out& out, std::string_view text) {
  if constexpr (InPlace<Out>) {
    const std::size_t n = text.size();
    if (n < 16) {
      if (char* const to = out.Room(6 * n + kShortSlack + 2)) [[likely]] {
        const QuotedWriter<R, Out> write{reinterpret_cast<const unsigned char*>(text.data()), n,
                                         out};
        out.Commit(static_cast<std::size_t>(write(to) - to));
        return;
      }
    }
  }
  AppendQuotedOutOfLine<R>(out, text);
}

}  // namespace detail

template <Output Out>
void AppendRecordString(Out& out, std::string_view text) {
  detail::AppendQuoted<detail::kRecordRules>(out, text);
}

template <Output Out>
void AppendRecordStringContents(Out& out, std::string_view text) {
  detail::AppendEscaped<detail::kRecordRules>(out, text);
}

template <Output Out>
void AppendStructuredString(Out& out, std::string_view text, bool escapeHtml) {
  if (escapeHtml) {
    detail::AppendQuoted<detail::kStructuredHtmlRules>(out, text);
  } else {
    detail::AppendQuoted<detail::kStructuredRules>(out, text);
  }
}

}  // namespace nodepart::json

#endif  // NODEPART_INTERNAL_JSON_DETAIL_ESCAPER_HPP_
