// SPDX-License-Identifier: MIT
#include "python_format.hpp"

#include <nodepart/text/utf8.hpp>

#include <cstdio>
#include <string>

namespace nodepart::text {

namespace {

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int d = digits - 1; d >= 0; --d) out.push_back(kHex[(value >> (4 * d)) & 15]);
}

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += text::DecodeUtf8(text, i).length) ++count;
  return count;
}

// The first `count` characters of `text`.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += text::DecodeUtf8(text, i).length;
  return text.substr(0, i);
}

// The flags, width and precision of one % directive ("%-8.3s").
struct Directive {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alternate = false;
  bool zero = false;
  std::optional<std::size_t> width;
  std::optional<std::size_t> precision;
};

// `body` padded to the width: on the right with '-', else on the left, with zeros after the
// sign and prefix (`keep` bytes) when `zeros`.
std::string Pad(std::string body, const Directive& directive, bool zeros, std::size_t keep) {
  const std::size_t width = directive.width.value_or(0);
  const std::size_t length = CodePoints(body);
  if (length >= width) return body;
  const std::size_t fill = width - length;
  if (directive.left) return body + std::string(fill, ' ');
  if (zeros) return body.insert(keep, fill, '0');
  return std::string(fill, ' ') + body;
}

std::string FormatInteger(std::int64_t value, char conversion, const Directive& directive) {
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? -static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
  const char* digitsOf = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  for (std::uint64_t m = magnitude;; m /= base) {
    digits.insert(digits.begin(), digitsOf[m % base]);
    if (m < base) break;
  }
  if (directive.precision && digits.size() < *directive.precision) {
    digits.insert(0, *directive.precision - digits.size(), '0');
  }
  std::string prefix = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  if (directive.alternate && base != 10)
    prefix += conversion == 'o' ? "0o" : conversion == 'x' ? "0x" : "0X";
  const std::size_t keep = prefix.size();
  return Pad(prefix + digits, directive, directive.zero && !directive.left, keep);
}

std::string FormatFloat(double value, char conversion, const Directive& directive) {
  std::string format = "%";
  if (directive.left) format += '-';
  if (directive.plus) format += '+';
  if (directive.space) format += ' ';
  if (directive.alternate) format += '#';
  if (directive.zero) format += '0';
  if (directive.width) format += std::to_string(*directive.width);
  format += '.';
  format += std::to_string(directive.precision.value_or(6));
  format += conversion;
  const int size = std::snprintf(nullptr, 0, format.c_str(),
                                 value);  // NOLINT(cppcoreguidelines-pro-type-vararg): printf's own
                                          // float formatting, as Python's
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  (void)std::snprintf(out.data(), out.size(), format.c_str(),
                      value);  // NOLINT(cppcoreguidelines-pro-type-vararg): see above
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace

std::string PythonRepr(std::string_view text, bool ascii) {
  const char quote =
      text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos ? '"'
                                                                                            : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = text::DecodeUtf8(text, i);
    i += c.length;
    if (!c.valid) {
      out += "\\udc";
      AppendHex(out, c.value, 2);
    } else if (c.value == static_cast<unsigned char>(quote) || c.value == '\\') {
      out += '\\';
      out += static_cast<char>(c.value);
    } else if (c.value == '\n') {
      out += "\\n";
    } else if (c.value == '\r') {
      out += "\\r";
    } else if (c.value == '\t') {
      out += "\\t";
    } else if (c.value < 0x20 || c.value == 0x7f || (c.value >= 0x80 && c.value <= 0xA0) ||
               c.value == 0xAD || (ascii && c.value > 0x7f)) {
      const bool small = c.value <= 0xff;
      out += small ? "\\x" : c.value <= 0xffff ? "\\u" : "\\U";
      AppendHex(out, c.value, small ? 2 : c.value <= 0xffff ? 4 : 8);
    } else {
      AppendUtf8(out, c.value);
    }
  }
  out += quote;
  return out;
}

std::optional<std::string> PercentFormat(std::string_view format, const FormatValue& value,
                                         std::string* error) {
  const auto fail = [error](std::string message) -> std::optional<std::string> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  const auto* text = std::get_if<std::string_view>(&value);
  const auto* integer = std::get_if<std::int64_t>(&value);
  std::string out;
  bool used = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 == format.size()) return fail("incomplete format");
    if (format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    ++i;
    if (format[i] == '(') return fail("format requires a mapping");
    Directive directive;
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-') {
        directive.left = true;
      } else if (f == '+') {
        directive.plus = true;
      } else if (f == ' ') {
        directive.space = true;
      } else if (f == '#') {
        directive.alternate = true;
      } else if (f == '0') {
        directive.zero = true;
      } else {
        break;
      }
    }
    const auto number = [&](std::optional<std::size_t>& field) -> bool {
      if (i < format.size() && format[i] == '*') return false;
      std::size_t n = 0;
      bool any = false;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        n = n * 10 + static_cast<std::size_t>(format[i++] - '0');
        any = true;
        if (n > 1'000'000) n = 1'000'000;  // past any sensible width; Python fails on memory
      }
      if (any) field = n;
      return true;
    };
    if (!number(directive.width)) return fail("not enough arguments for format string");
    if (i < format.size() && format[i] == '.') {
      ++i;
      directive.precision = 0;
      if (!number(directive.precision)) return fail("not enough arguments for format string");
    }
    while (i < format.size() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L')) ++i;
    if (i == format.size()) return fail("incomplete format");
    const char conversion = format[i];
    const std::string_view known = "sradiuoxXeEfFgGc";
    if (known.find(conversion) == std::string_view::npos) {
      const CodePoint c = text::DecodeUtf8(format, i);
      std::string message = "unsupported format character '";
      // Python names the character itself only when it is between 31 and 126.
      message += c.valid && c.value >= 31 && c.value <= 126 ? static_cast<char>(c.value) : '?';
      message += "' (0x";
      std::string hex;
      for (std::uint32_t v = c.value;; v >>= 4) {
        hex.insert(hex.begin(), "0123456789abcdef"[v & 15]);
        if (v < 16) break;
      }
      message += hex + ") at index " + std::to_string(CodePoints(format.substr(0, i)));
      return fail(message);
    }
    if (used) return fail("not enough arguments for format string");
    used = true;
    std::string body;
    switch (conversion) {
      case 's':
      case 'r':
      case 'a': {
        if (text != nullptr) {
          body = conversion == 's' ? std::string(*text) : PythonRepr(*text, conversion == 'a');
        } else {
          body = std::to_string(*integer);
        }
        if (directive.precision) body = std::string(FirstCharacters(body, *directive.precision));
        out += Pad(std::move(body), directive, false, 0);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (integer == nullptr) {
          const bool real = conversion == 'd' || conversion == 'i' || conversion == 'u';
          return fail(std::string("%") + conversion + " format: " +
                      (real ? "a real number" : "an integer") + " is required, not str");
        }
        out += FormatInteger(*integer, conversion, directive);
        break;
      case 'c':
        if (integer != nullptr) {
          if (*integer < 0 || *integer > 0x10FFFF) return fail("%c arg not in range(0x110000)");
          AppendUtf8(body, static_cast<std::uint32_t>(*integer));
        } else if (!text->empty() && text::DecodeUtf8(*text, 0).length == text->size()) {
          body = std::string(*text);
        } else {
          return fail("%c requires int or char");
        }
        out += Pad(std::move(body), directive, false, 0);
        break;
      default:  // the floating-point conversions
        if (integer == nullptr) return fail("must be real number, not str");
        out += FormatFloat(static_cast<double>(*integer), conversion, directive);
        break;
    }
  }
  if (!used) return fail("not all arguments converted during string formatting");
  return out;
}

}  // namespace nodepart::text
