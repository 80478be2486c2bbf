// SPDX-License-Identifier: MIT
#include "words.hpp"

#include <cstdint>

namespace nodepart::groupconf {

namespace {

// The code points for which Python's str.isspace() is true.
bool IsSpaceCode(std::uint32_t code) noexcept {
  if (code < 0x80) return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20);
  return code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
         code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

// The code point starting at `at` and its length; a lead byte that starts no sequence of the
// length it announces counts as one character (never white space).
std::pair<std::uint32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 1;
  std::uint32_t code = lead;
  if (lead >= 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  } else {
    return {lead, 1};
  }
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  return {code, length};
}

// The start of the character that ends just before `end`.
std::size_t PreviousStart(std::string_view text, std::size_t end) noexcept {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80) --at;
  return DecodeAt(text, at).second == end - at ? at : end - 1;
}

bool IsIdentifierStart(char c) noexcept {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsIdentifierPart(char c) noexcept { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

const std::string_view* Lookup(std::span<const Substitution> values, std::string_view name) {
  for (const Substitution& value : values) {
    if (value.first == name) return &value.second;
  }
  return nullptr;
}

}  // namespace

std::size_t IsSpaceAt(std::string_view text, std::size_t at) noexcept {
  if (at >= text.size()) return 0;
  const auto [code, length] = DecodeAt(text, at);
  return IsSpaceCode(code) ? length : 0;
}

std::string_view StripSpaceRight(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = PreviousStart(text, end);
    if (IsSpaceAt(text, start) != end - start) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view StripSpace(std::string_view text) noexcept {
  std::size_t first = 0;
  while (const std::size_t length = IsSpaceAt(text, first)) first += length;
  return StripSpaceRight(text.substr(first));
}

std::optional<errors::Error> SplitWords(std::string_view text, std::vector<std::string>& out) {
  // shlex's states: between words, in a word, in a quotation, after a backslash.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word is under way (it may be empty: '' is a word)
  char quote = 0;       // the quotation open, or 0
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\\') {
      if (at + 1 == text.size()) return errors::Error("no escaped character");
      const char next = text[++at];
      // Inside double quotes a backslash escapes only '"' and itself.
      if (quote == '"' && next != '"' && next != '\\') word += '\\';
      word += next;
      inWord = true;
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else {
      word += c;
    }
  }
  if (quote != 0) return errors::Error("no closing quotation");
  if (inWord) words.push_back(std::move(word));
  out = std::move(words);
  return std::nullopt;
}

std::string Substitute(std::string_view text, std::span<const Substitution> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t dollar = text.find('$', at);
    if (dollar == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, dollar - at));
    at = dollar + 1;
    if (at < text.size() && text[at] == '$') {
      out += '$';
      ++at;
      continue;
    }
    const bool braced = at < text.size() && text[at] == '{';
    std::size_t start = braced ? at + 1 : at;
    std::size_t end = start;
    if (end < text.size() && IsIdentifierStart(text[end])) {
      ++end;
      while (end < text.size() && IsIdentifierPart(text[end])) ++end;
    }
    const bool named = end > start && (!braced || (end < text.size() && text[end] == '}'));
    if (!named) {
      out += '$';  // kept as written, the text after it read on
      continue;
    }
    const std::size_t after = braced ? end + 1 : end;
    if (const std::string_view* value = Lookup(values, text.substr(start, end - start))) {
      out.append(*value);
    } else {
      out.append(text.substr(dollar, after - dollar));
    }
    at = after;
  }
  return out;
}

std::string NormalizePath(std::string_view path) {
  if (path.empty()) return ".";
  std::size_t slashes = 0;
  if (path.starts_with('/')) slashes = path.starts_with("//") && !path.starts_with("///") ? 2 : 1;
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != ".." || (slashes == 0 && parts.empty()) ||
        (!parts.empty() && parts.back() == "..")) {
      parts.push_back(part);
    } else if (!parts.empty()) {
      parts.pop_back();
    }
  }
  std::string out(slashes, '/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view head, std::string_view tail) {
  if (tail.starts_with('/') || head.empty()) return std::string(tail);
  std::string out(head);
  if (!out.ends_with('/')) out += '/';
  out.append(tail);
  return out;
}

}  // namespace nodepart::groupconf
