// SPDX-License-Identifier: MIT
#include "config_file.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "../../text/files.hpp"

namespace nodepart::layouts::detail {
namespace {

namespace fs = std::filesystem;

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

constexpr bool IsKeyByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

constexpr char Lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The next line of `text` from `pos` without its line feed (nor a carriage return before it);
// `pos` moves past it.
std::string_view NextLine(std::string_view text, std::size_t& pos) noexcept {
  const std::size_t end = std::min(text.find('\n', pos), text.size());
  std::string_view line = text.substr(pos, end - pos);
  pos = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// True when `line` ends in an odd number of backslashes: the last one continues the line.
bool IsContinued(std::string_view line) noexcept {
  std::size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// `line` up to its first '#' preceded by an even number of backslashes.
std::string_view WithoutComment(std::string_view line) noexcept {
  for (std::size_t hash = line.find('#'); hash != std::string_view::npos;
       hash = line.find('#', hash + 1)) {
    std::size_t backslashes = 0;
    while (backslashes < hash && line[hash - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return line.substr(0, hash);
  }
  return line;
}

}  // namespace

// Slurm's parser (src/common/parse_config.c) matches each pair with one POSIX regular expression,
//   ^[[:space:]]*([[:alnum:]_.]+)[[:space:]]*([-*+/]?)=[[:space:]]*(("([^"]*)")|([^[:space:]]+))
//   ([[:space:]]|$)
// from where the last value ended, until it fails; what is left must then be white space. A
// quoted value counts only when white space or the end follows its closing quote (glibc prefers
// it when both alternatives match); otherwise the value is the whole run of non-space bytes,
// quotes kept. This walks the same rule without the regex.
std::optional<std::string> SplitPairs(std::string_view line, std::vector<Pair>& pairs) {
  std::size_t pos = 0;
  const auto skipSpace = [&] {
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
  };
  const auto wordEnd = [&](std::size_t from) {
    while (from < line.size() && !IsSpace(line[from])) ++from;
    return from;
  };
  // Where the last value taken unquoted began with a quote: a quote left open, or closed with
  // text after it, is the likelier mistake when the next word is no pair.
  std::size_t openQuoteKey = std::string_view::npos;
  std::string_view openQuoteName;
  for (skipSpace(); pos < line.size(); skipSpace()) {
    const std::size_t start = pos;
    while (pos < line.size() && IsKeyByte(line[pos])) ++pos;
    const std::string_view key = line.substr(start, pos - start);
    skipSpace();
    if (pos + 1 < line.size() && line[pos + 1] == '=' &&
        std::string_view("+-*/").find(line[pos]) != std::string_view::npos) {
      ++pos;
    }
    bool isPair = !key.empty() && pos < line.size() && line[pos] == '=';
    if (isPair) {
      ++pos;
      skipSpace();
      isPair = pos < line.size();
    }
    if (!isPair) {
      if (openQuoteKey != std::string_view::npos) {
        const std::size_t close = line.find('"', start);
        if (close == std::string_view::npos) {
          return Concat({"unterminated quote in ", openQuoteName, "="});
        }
        return Concat({"malformed word (text after a closing quote): ",
                       line.substr(openQuoteKey, wordEnd(close) - openQuoteKey)});
      }
      return Concat(
          {"malformed word (expected KEY=VALUE): ", line.substr(start, wordEnd(start) - start)});
    }
    openQuoteKey = std::string_view::npos;
    std::string_view value;
    const std::size_t close = line[pos] == '"' ? line.find('"', pos + 1) : std::string_view::npos;
    if (close != std::string_view::npos && (close + 1 == line.size() || IsSpace(line[close + 1]))) {
      value = line.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      if (line[pos] == '"') {
        openQuoteKey = start;
        openQuoteName = key;
      }
      const std::size_t end = wordEnd(pos);
      value = line.substr(pos, end - pos);
      pos = end;
    }
    pairs.push_back(Pair{key, value});
  }
  return std::nullopt;
}

namespace {

// The most files open at once through Include, and the most read in all, counting a file
// each time it is included.
constexpr std::size_t kMaxIncludeDepth = 64;
constexpr std::size_t kMaxFilesRead = 1000;

// Reads the lines of one configuration and of what it includes.
class Reader {
 public:
  Reader(const errors::Sentinel& cause, const LineHandler& each) : cause_(cause), each_(each) {}

  // Reads the file `file`; `from` is the Include line that names it, if any.
  [[nodiscard]] std::optional<errors::Error> ReadFile(const std::string& file,
                                                      const text::Place* from) {
    const auto fail = [&](std::string_view cause) {
      return from != nullptr ? At(*from, Concat({"Include ", file, ": ", cause}))
                             : At(text::Place{file}, cause);
    };
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) return fail(ec.message());
    if (fs::is_directory(status)) return fail("is a directory");
    // A FIFO would hold the read until a writer came, a device such as /dev/zero would never end.
    if (!fs::is_regular_file(status)) return fail("not a regular file");
    // Each level of Include is a level of recursion here; and a file included twice from every
    // level of a chain (a diamond, no cycle) is read 2^depth times: both are bounded.
    if (reading_.size() >= kMaxIncludeDepth) {
      return fail(
          Concat({"Include nested deeper than ", std::to_string(kMaxIncludeDepth), " files"}));
    }
    if (filesRead_ >= kMaxFilesRead) {
      return fail(Concat({"more than ", std::to_string(kMaxFilesRead), " files read"}));
    }
    ++filesRead_;
    fs::path canonical = fs::canonical(file, ec);
    if (ec) return fail(ec.message());
    if (std::find(reading_.begin(), reading_.end(), canonical) != reading_.end()) {
      return fail("Include cycle: the file is already being read");
    }
    std::string text;
    // Its kind checked again on the descriptor read, and its size bounded.
    if (auto err = text::ReadFile(file, text)) {
      if (from == nullptr) return *std::move(err);
      return text::PlacedError(err->CauseOr(cause_), *from, Concat({"Include ", err->text()}));
    }
    reading_.push_back(std::move(canonical));
    std::optional<errors::Error> err = ReadText(text, file);
    reading_.pop_back();
    return err;
  }

  [[nodiscard]] std::optional<errors::Error> ReadText(std::string_view text,
                                                      const std::string& file) {
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    while (pos < text.size()) {
      const std::size_t first = lineNumber + 1;
      std::string_view line = NextLine(text, pos);
      ++lineNumber;
      if (IsContinued(line)) {
        joined_.assign(line.substr(0, line.size() - 1));
        while (pos < text.size()) {
          const std::string_view next = NextLine(text, pos);
          ++lineNumber;
          if (!IsContinued(next)) {
            joined_.append(next);
            break;
          }
          joined_.append(next.substr(0, next.size() - 1));
        }
        line = joined_;
      }
      if (std::optional<errors::Error> err = Line(line, text::Place{file, first})) return err;
    }
    return std::nullopt;
  }

 private:
  [[nodiscard]] errors::Error At(const text::Place& where, std::string_view text) const {
    return text::PlacedError(cause_, where, text);
  }

  std::optional<errors::Error> Line(std::string_view line, const text::Place& where) {
    line = WithoutComment(line);
    if (line.find('\\') != std::string_view::npos) {
      unescaped_.clear();
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        unescaped_.push_back(line[i]);
      }
      line = unescaped_;
    }
    line = Trim(line);
    if (line.empty()) return std::nullopt;
    constexpr std::string_view kInclude = "include";
    if (line.size() > kInclude.size() && IsSpace(line[kInclude.size()]) &&
        EqualsIgnoringCase(line.substr(0, kInclude.size()), kInclude)) {
      return Include(Trim(line.substr(kInclude.size())), where);
    }
    pairs_.clear();
    if (std::optional<std::string> cause = SplitPairs(line, pairs_)) return At(where, *cause);
    return each_(ConfigLine{pairs_, where, includes_});
  }

  std::optional<errors::Error> Include(std::string_view name, const text::Place& where) {
    if (!name.empty() && name.front() == '"') {
      if (name.size() < 2 || name.back() != '"') return At(where, "unterminated quote in Include");
      name = name.substr(1, name.size() - 2);
    }
    if (name.empty()) return At(where, "Include names no file");
    const fs::path named(name);
    const std::string path = named.is_absolute()
                                 ? std::string(name)
                                 : (fs::path(where.file).parent_path() / named).string();
    includes_.push_back(where);
    std::optional<errors::Error> err = ReadFile(path, &where);
    includes_.pop_back();
    return err;
  }

  const errors::Sentinel& cause_;
  const LineHandler& each_;
  std::vector<fs::path> reading_;      // the files being read, outermost first, to find cycles
  std::vector<text::Place> includes_;  // the Include lines that led to the file being read
  std::size_t filesRead_ = 0;          // every file opened, includes counted each time
  std::string joined_;                 // a line continued over several
  std::string unescaped_;              // a line with its escapes taken out
  std::vector<Pair> pairs_;            // the words of the line being read
};

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> Find(std::span<const Pair> pairs,
                                     std::initializer_list<std::string_view> keys) {
  std::optional<std::string_view> found;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    for (const std::string_view key : keys) {
      if (EqualsIgnoringCase(pairs[i].key, key)) found = pairs[i].value;
    }
  }
  return found;
}

std::optional<errors::Error> ReadConfigFile(const std::string& path, const errors::Sentinel& cause,
                                            const LineHandler& each) {
  return Reader(cause, each).ReadFile(path, nullptr);
}

std::optional<errors::Error> ReadConfigText(std::string_view text, const std::string& file,
                                            const errors::Sentinel& cause,
                                            const LineHandler& each) {
  return Reader(cause, each).ReadText(text, file);
}

}  // namespace nodepart::layouts::detail
