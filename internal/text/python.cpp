// SPDX-License-Identifier: MIT
#include "python.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace nodepart::text {

namespace {

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t space = SpaceAt(text, at); space != 0) {
      at += space;
      continue;
    }
    const std::size_t first = at;
    while (at < text.size() && SpaceAt(text, at) == 0) ++at;
    words.push_back(text.substr(first, at - first));
  }
  return words;
}

std::optional<std::int64_t> PythonInt(std::string_view text, int base) {
  std::string_view t = StripSpace(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const char prefix = base == 16 ? 'x' : base == 8 ? 'o' : base == 2 ? 'b' : '\0';
  bool underscoreFirst = false;  // after a prefix, one underscore may come before the digits
  if (prefix != '\0' && t.size() >= 2 && t[0] == '0' && (t[1] | 0x20) == prefix) {
    t.remove_prefix(2);
    underscoreFirst = true;
  }
  // The magnitude, saturated: a negative value may reach one past INT64_MAX.
  const std::uint64_t most = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  bool any = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      // Between two digits, or first after the prefix; never last, never two in a row.
      if (!(any || (underscoreFirst && i == 0)) || i + 1 == t.size() || t[i + 1] == '_') {
        return std::nullopt;
      }
      continue;
    }
    const char c = t[i];
    const int digit = IsDigit(c)             ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0 || digit >= base) return std::nullopt;
    any = true;
    const auto d = static_cast<std::uint64_t>(digit);
    const auto b = static_cast<std::uint64_t>(base);
    magnitude = magnitude > (most - d) / b ? most : magnitude * b + d;
  }
  if (!any) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == most ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> PythonFloat(std::string_view text) {
  std::string_view t = StripSpace(text);
  std::string plain;  // the text without its underscores, for from_chars
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') plain += '-';
    t.remove_prefix(1);
  }
  std::string lower;
  for (const char c : t) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "inf" || lower == "infinity" || lower == "nan") {
    plain += lower;
  } else {
    // digits [. digits] [e [sign] digits], each run of digits with single underscores inside.
    std::size_t i = 0;
    const auto digits = [&] {
      const std::size_t start = i;
      while (i < t.size() && (IsDigit(t[i]) || (t[i] == '_' && i > start && i + 1 < t.size() &&
                                                IsDigit(t[i - 1]) && IsDigit(t[i + 1])))) {
        if (t[i] != '_') plain += t[i];
        ++i;
      }
      return i > start;
    };
    bool mantissa = digits();
    if (i < t.size() && t[i] == '.') {
      plain += '.';
      ++i;
      mantissa = digits() || mantissa;
    }
    if (!mantissa) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      plain += 'e';
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain += t[i++];
      if (!digits()) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
  }
  double value = 0;
  const char* const end = plain.data() + plain.size();
  const auto [ptr, ec] = std::from_chars(plain.data(), end, value);
  // Out of range is infinity or zero in Python, and from_chars leaves `value` alone.
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = plain.find('e');
    const bool tiny = e != std::string::npos && plain.find('-', e) != std::string::npos;
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return plain[0] == '-' ? -magnitude : magnitude;
  }
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace nodepart::text
