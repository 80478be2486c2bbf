// SPDX-License-Identifier: MIT
#include "layout_json.hpp"

#include <nlohmann/json.hpp>
#include <nodepart/text/files.hpp>
#include <nodepart/text/place.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <utility>

namespace nodepart::layouts {

namespace {

// A byte iterator over the text that records the furthest byte nlohmann's lexer has taken, so
// that an event of the SAX parser can be placed: when an event comes, the lexer has read its
// token and at most one byte more.
class TrackingIterator {
 public:
  // NOLINTBEGIN(readability-identifier-naming): the names std::iterator_traits looks for.
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  // NOLINTEND(readability-identifier-naming)

  TrackingIterator() = default;
  TrackingIterator(const char* at, const char** furthest) noexcept : at_(at), furthest_(furthest) {}

  reference operator*() const noexcept { return *at_; }
  TrackingIterator& operator++() noexcept {
    ++at_;
    if (furthest_ != nullptr && at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) noexcept {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) noexcept {
    return a.at_ == b.at_;
  }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

using Json = nlohmann::json;

// Checks the shape of the layout as its events come, and builds the entries.
class LayoutHandler {
 public:
  LayoutHandler(std::string_view text, const std::string& file, const char* const* furthest)
      : text_(text), file_(file), furthest_(furthest) {}

  // NOLINTBEGIN(readability-identifier-naming): nlohmann/json's SAX interface names these.
  bool null() {
    switch (where_) {
      case Where::kTop:
        where_ = Where::kDone;
        return true;
      case Where::kMembersValue:
        where_ = Where::kEntry;
        return true;
      case Where::kIdValue:
        return Fail("the ID is not a string");
      default:
        return Unexpected("null");
    }
  }
  bool boolean(bool /*value*/) { return Unexpected("a boolean"); }
  bool number_integer(Json::number_integer_t /*value*/) { return Unexpected("a number"); }
  bool number_unsigned(Json::number_unsigned_t /*value*/) { return Unexpected("a number"); }
  bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*text*/) {
    return Unexpected("a number");
  }
  bool binary(Json::binary_t& /*value*/) { return Unexpected("binary data"); }
  bool string(Json::string_t& value) {
    switch (where_) {
      case Where::kIdValue:
        entry_.id = std::move(value);
        hasId_ = true;
        where_ = Where::kEntry;
        return true;
      case Where::kMembers:
        entry_.nodes->push_back(std::move(value));
        return true;
      default:
        return Unexpected("a string");
    }
  }
  bool start_object(std::size_t /*size*/) {
    if (where_ != Where::kList) return Unexpected("an object");
    entry_ = {.id = {}, .nodes = std::nullopt, .where = {file_, Line()}};
    hasId_ = false;
    hasMembers_ = false;
    where_ = Where::kEntry;
    return true;
  }
  bool key(Json::string_t& name) {
    if (name == "ID" && !hasId_) {
      where_ = Where::kIdValue;
      return true;
    }
    if (name == "Members" && !hasMembers_) {
      hasMembers_ = true;
      where_ = Where::kMembersValue;
      return true;
    }
    if (name == "ID" || name == "Members") return Fail("\"" + name + "\" given twice");
    return Fail("unknown key \"" + name + R"(" (a partition has "ID" and "Members"))");
  }
  bool end_object() {
    if (!hasId_) return Fail("a partition without \"ID\"");
    entries_.push_back(std::move(entry_));
    where_ = Where::kList;
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    switch (where_) {
      case Where::kTop:
        where_ = Where::kList;
        return true;
      case Where::kMembersValue:
        entry_.nodes.emplace();
        where_ = Where::kMembers;
        return true;
      case Where::kIdValue:
        return Fail("the ID is not a string");
      default:
        return Unexpected("an array");
    }
  }
  bool end_array() {
    where_ = where_ == Where::kMembers ? Where::kEntry : Where::kDone;
    return true;
  }
  bool parse_error(std::size_t position, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    if (!error_) {
      // nlohmann's message starts with its own prefix and place ("[json.exception.…] parse
      // error at line L, column C: "): the cause is what follows.
      std::string cause = error.what();
      if (const std::size_t colon = cause.find(": "); colon != std::string::npos) {
        cause.erase(0, colon + 2);
      }
      error_ = Error(LineOf(position == 0 ? 0 : position - 1), cause);
    }
    return false;
  }
  // NOLINTEND(readability-identifier-naming)

  [[nodiscard]] std::optional<errors::Error> TakeError() { return std::move(error_); }
  [[nodiscard]] std::vector<layouts::PartitionEntry> TakeEntries() { return std::move(entries_); }

 private:
  enum class Where { kTop, kList, kEntry, kIdValue, kMembersValue, kMembers, kDone };

  // The line of the byte at `offset`. Events come in text order, so the count goes on from the
  // last offset asked for instead of from the start, which made a long line quadratic to read.
  [[nodiscard]] std::size_t LineOf(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
    }
    const std::string_view span = text_.substr(counted_, offset - counted_);
    line_ += static_cast<std::size_t>(std::count(span.begin(), span.end(), '\n'));
    counted_ = offset;
    return line_;
  }
  // The line of the token just read: that of the last byte the lexer took, which is the
  // token's own or the one byte after it (a line feed ends the line it stands on).
  [[nodiscard]] std::size_t Line() {
    const auto taken = static_cast<std::size_t>(*furthest_ - text_.data());
    return LineOf(taken == 0 ? 0 : taken - 1);
  }
  [[nodiscard]] errors::Error Error(std::size_t line, std::string_view cause) const {
    return text::PlacedError(ErrBadLayout, text::Place{file_, line}, cause);
  }
  bool Fail(const std::string& cause) {
    if (!error_) error_ = Error(Line(), cause);
    return false;
  }
  bool Unexpected(std::string_view what) {
    switch (where_) {
      case Where::kTop:
        return Fail(std::string(what) + " where a layout is null or an array of partitions");
      case Where::kList:
        return Fail(std::string(what) + " where a partition object was expected");
      case Where::kIdValue:
        return Fail("the ID is not a string");
      case Where::kMembersValue:
        return Fail("\"Members\" is neither null nor an array");
      case Where::kMembers:
        return Fail("a member is not a string: " + std::string(what));
      default:
        return Fail(std::string(what) + " in the wrong place");
    }
  }

  std::string_view text_;
  const std::string& file_;
  const char* const* furthest_;
  std::size_t counted_ = 0;  // the lines before this offset are counted in line_
  std::size_t line_ = 1;
  Where where_ = Where::kTop;
  layouts::PartitionEntry entry_;
  bool hasId_ = false;
  bool hasMembers_ = false;
  std::vector<layouts::PartitionEntry> entries_;
  std::optional<errors::Error> error_;
};

}  // namespace

std::optional<errors::Error> ParseLayoutJson(std::string_view text, const std::string& file,
                                             std::vector<layouts::PartitionEntry>& out) {
  const char* furthest = text.data();
  LayoutHandler handler(text, file, &furthest);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(TrackingIterator(text.data(), &furthest),
                             TrackingIterator(text.data() + text.size(), nullptr), &handler);
  } catch (const std::exception& e) {
    // Only memory exhaustion is thrown here; the parse's own failures come to the handler.
    return text::PlacedError(ErrBadLayout, text::Place{file}, e.what());
  }
  if (std::optional<errors::Error> err = handler.TakeError()) return err;
  if (!parsed) return text::PlacedError(ErrBadLayout, text::Place{file}, "malformed JSON");
  std::vector<layouts::PartitionEntry> entries = handler.TakeEntries();
  out.insert(out.end(), std::make_move_iterator(entries.begin()),
             std::make_move_iterator(entries.end()));
  return std::nullopt;
}

std::optional<errors::Error> ReadLayoutJson(const std::string& path,
                                            std::vector<layouts::PartitionEntry>& out) {
  std::string text;
  if (auto err = nodepart::text::ReadFile(path, text)) return err;
  return ParseLayoutJson(text, path, out);
}

}  // namespace nodepart::layouts
