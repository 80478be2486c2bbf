// SPDX-License-Identifier: MIT
#include "words.hpp"

namespace nodepart::groupconf {

namespace {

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
