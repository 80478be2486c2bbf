// SPDX-License-Identifier: MIT
#include "yaml_document.hpp"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>

#include <nodepart/text/place.hpp>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "../yaml_groups.hpp"

namespace nodepart::groupconf {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBreak(char c) { return c == '\n' || c == '\r'; }
bool IsBlankOrBreak(char c) { return IsBlank(c) || IsBreak(c); }
bool IsFlowIndicator(char c) { return std::string_view("[]{},").find(c) != std::string_view::npos; }

// Counts the flow collections of a text as yaml-cpp's scanner opens them (its regular expressions
// of plain scalars, tags and anchors, written out), stopping at the first one past the limit.
class FlowCounter {
 public:
  FlowCounter(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  std::optional<YAML::Mark> Run() {
    while (at_ < text_.size() && !deep_) {
      if (flow_ > 0) {
        FlowToken();
      } else {
        BlockToken();
      }
    }
    return deep_;
  }

 private:
  [[nodiscard]] char At(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
  [[nodiscard]] char Here() const { return At(at_); }
  [[nodiscard]] char Next() const { return At(at_ + 1); }
  [[nodiscard]] bool NextEnds() const { return at_ + 1 >= text_.size() || IsBlankOrBreak(Next()); }

  void Step() {
    prev_ = text_[at_];
    if (prev_ == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++at_;
  }

  void Open() {
    const YAML::Mark mark = Mark();
    Step();
    if (++flow_ > limit_) deep_ = mark;
  }

  [[nodiscard]] YAML::Mark Mark() const {
    YAML::Mark mark;
    mark.pos = static_cast<int>(at_);
    mark.line = line_;
    mark.column = column_;
    return mark;
  }

  void SkipToLineEnd() {
    while (at_ < text_.size() && Here() != '\n') Step();
  }

  // A quoted scalar, from its opening quote to past its closing one.
  void SkipQuoted() {
    const char quote = Here();
    Step();
    while (at_ < text_.size()) {
      const char c = Here();
      if (quote == '\'' && c == '\'') {
        Step();
        if (Here() != '\'') return;
      } else if (quote == '"' && c == '\\') {
        Step();
      } else if (quote == '"' && c == '"') {
        Step();
        return;
      }
      if (at_ < text_.size()) Step();
    }
  }

  // A tag ("!", "!!x", "!h!x", "!<uri>") or an anchor or alias; neither holds a flow indicator.
  void SkipWord() {
    if (Here() == '!' && Next() == '<') {
      while (at_ < text_.size() && Here() != '>' && !IsBlankOrBreak(Here())) Step();
      if (Here() == '>') Step();
      return;
    }
    Step();
    while (at_ < text_.size() && !IsBlankOrBreak(Here()) && !IsFlowIndicator(Here())) Step();
  }

  // A plain scalar in a flow collection: it ends at ",?[]{}", at ':' before a blank, a break or
  // ",]}", and at a comment; it may go on over lines.
  void SkipFlowPlain() {
    Step();
    while (at_ < text_.size()) {
      const char c = Here();
      if (std::string_view(",?[]{}").find(c) != std::string_view::npos) return;
      if (c == ':' &&
          (NextEnds() || std::string_view(",]}").find(Next()) != std::string_view::npos)) {
        return;
      }
      if (c == '#' && IsBlankOrBreak(prev_)) return;
      Step();
    }
  }

  void FlowToken() {
    const char c = Here();
    if (IsBlankOrBreak(c) || c == ',' || c == '?' || c == ']' || c == '}') {
      if (c == ']' || c == '}') --flow_;
      Step();
      if (flow_ == 0) AfterFlow();
    } else if (c == '#') {
      SkipToLineEnd();
    } else if (c == '[' || c == '{') {
      Open();
    } else if (c == '\'' || c == '"') {
      SkipQuoted();
    } else if (c == '!' || c == '&' || c == '*') {
      SkipWord();
    } else if (c == ':' &&
               (NextEnds() || std::string_view(",]}").find(Next()) != std::string_view::npos)) {
      Step();
    } else {
      SkipFlowPlain();
    }
  }

  // Back in block context after a flow collection: what follows on its line is a token.
  void AfterFlow() {
    plain_ = false;
    collection_ = column_;
  }

  void NewLine() {
    plain_ = false;
    Step();
    int indent = 0;
    while (Here() == ' ') {
      Step();
      ++indent;
    }
    // A plain scalar goes on over the lines indented past its collection, and over blank ones:
    // a quote or a bracket there is a character of it, as yaml-cpp reads it.
    if (continuation_) {
      const bool blank = at_ >= text_.size() || Here() == '\n' || Here() == '\r';
      const bool marker =
          indent == 0 && (text_.substr(at_, 3) == "---" || text_.substr(at_, 3) == "...");
      if (blank || (indent > *continuation_ && !marker)) {
        plain_ = true;
      } else {
        continuation_.reset();
      }
    }
    if (blockScalar_) {
      // A block scalar's lines: blank ones, and those indented past its collection's, the first
      // of them setting the indentation of the rest.
      const int top = *blockScalar_;
      while (at_ < text_.size()) {
        const bool blank = Here() == '\n' || Here() == '\r';
        if (!blank) {
          if (indent <= top || (scalarIndent_ > 0 && indent < scalarIndent_)) break;
          if (scalarIndent_ == 0) scalarIndent_ = indent;
        }
        SkipToLineEnd();
        if (at_ >= text_.size()) break;
        Step();
        indent = 0;
        while (Here() == ' ') {
          Step();
          ++indent;
        }
      }
      blockScalar_.reset();
      scalarIndent_ = 0;
    }
    collection_ = -1;
    lineIndent_ = indent;
  }

  void BlockToken() {
    const char c = Here();
    if (c == '\n') {
      // A plain scalar that begins on this line may go on over the next ones.
      if (!plain_) {
        continuation_.reset();
      } else if (!continuation_) {
        continuation_ = collection_;
      }
      NewLine();
      return;
    }
    if (plain_) {
      // Within a plain scalar in block context only ": " and " #" end it: quotes and brackets
      // are its characters ("n [1-2]", "x'[y" are scalars to yaml-cpp).
      if (c == ':' && NextEnds()) {
        plain_ = false;
        continuation_.reset();
        collection_ = plainColumn_;
        Step();
      } else if (c == '#' && IsBlankOrBreak(prev_)) {
        plain_ = false;
        continuation_.reset();
        SkipToLineEnd();
      } else {
        Step();
      }
      return;
    }
    if (IsBlank(c) || c == '\r' || c == ']' || c == '}' || c == ',') {
      Step();
    } else if (c == '#' || (c == '%' && column_ == 0)) {
      SkipToLineEnd();  // a comment, or a directive
    } else if (c == '[' || c == '{') {
      Open();
    } else if (c == '\'' || c == '"') {
      SkipQuoted();
    } else if ((c == '-' || c == '?' || c == ':') && NextEnds()) {
      if (c != ':') collection_ = column_;
      Step();
    } else if (c == '!' || c == '&' || c == '*') {
      SkipWord();
    } else if ((c == '|' || c == '>')) {
      blockScalar_ = collection_ >= 0 ? collection_ : lineIndent_;
      SkipToLineEnd();
    } else if (column_ == 0 && (text_.substr(at_, 3) == "---" || text_.substr(at_, 3) == "...") &&
               (at_ + 3 >= text_.size() || IsBlankOrBreak(At(at_ + 3)))) {
      Step();
      Step();
      Step();
    } else {
      plain_ = true;
      plainColumn_ = column_;
      Step();
    }
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t at_ = 0;
  int line_ = 0;
  int column_ = 0;
  char prev_ = '\n';
  std::size_t flow_ = 0;
  std::optional<YAML::Mark> deep_;
  // Block context.
  bool plain_ = false;  // within a plain scalar
  // A plain scalar's lines: the indentation past which a line goes on with it (-1: any).
  std::optional<int> continuation_;
  int plainColumn_ = 0;
  int collection_ = -1;  // the column of the line's innermost block collection, if known
  int lineIndent_ = 0;
  std::optional<int> blockScalar_;  // the column of a block scalar's collection, after '|' or '>'
  int scalarIndent_ = 0;
};

constexpr std::string_view kYamlTag = "tag:yaml.org,2002:";

// The tags read: "?" (none), "!" (non-specific) and YAML's core schema.
bool IsCoreTag(const std::string& tag) {
  static constexpr std::array<std::string_view, 7> kCore = {"str",  "int", "float", "bool",
                                                            "null", "map", "seq"};
  if (tag.empty() || tag == "?" || tag == "!") return true;
  if (!tag.starts_with(kYamlTag)) return false;
  const std::string_view name = std::string_view(tag).substr(kYamlTag.size());
  for (const std::string_view core : kCore) {
    if (name == core) return true;
  }
  return false;
}

// A tag as written: "!!x" for YAML's own.
std::string Shown(const std::string& tag) {
  if (tag.starts_with(kYamlTag)) return "!!" + tag.substr(kYamlTag.size());
  return tag;
}

std::string TooDeep() {
  return "collections nested deeper than " + std::to_string(kMaxYamlDepth) + " levels";
}

// A tag outside the core schema, or a collection past kMaxYamlDepth, anywhere in `node`.
std::optional<errors::Error> CheckNode(std::string_view file, const YAML::Node& node,
                                       std::size_t depth) {
  if (!IsCoreTag(node.Tag())) {
    return YamlError(file, node.Mark(), "no constructor for the tag " + Shown(node.Tag()));
  }
  if (!node.IsMap() && !node.IsSequence()) return std::nullopt;
  if (depth + 1 > kMaxYamlDepth) return YamlError(file, node.Mark(), TooDeep());
  if (node.IsMap()) {
    for (const auto& entry : node) {
      if (auto err = CheckNode(file, entry.first, depth + 1)) return err;
      if (auto err = CheckNode(file, entry.second, depth + 1)) return err;
    }
  } else {
    for (const auto& item : node) {
      if (auto err = CheckNode(file, item, depth + 1)) return err;
    }
  }
  return std::nullopt;
}

// Counts the documents of a stream, up to three. yaml-cpp 0.7's LoadAll never ends
// on a stream whose document starts with a token that starts no node (",", ", k]": each call
// gives one more empty document and consumes nothing; jbeder/yaml-cpp#1040, fixed by #1319 in
// 0.8.1); a document that starts where the one before it did is that case.
class DocumentCounter final : public YAML::EventHandler {
 public:
  std::size_t documents = 0;
  std::vector<YAML::Mark> starts;

  void OnDocumentStart(const YAML::Mark& mark) override {
    ++documents;
    starts.push_back(mark);
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& /*mark*/, YAML::anchor_t /*anchor*/) override {}
  void OnAlias(const YAML::Mark& /*mark*/, YAML::anchor_t /*anchor*/) override {}
  void OnScalar(const YAML::Mark& /*mark*/, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                const std::string& /*value*/) override {}
  void OnSequenceStart(const YAML::Mark& /*mark*/, const std::string& /*tag*/,
                       YAML::anchor_t /*anchor*/, YAML::EmitterStyle::value /*style*/) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark& /*mark*/, const std::string& /*tag*/, YAML::anchor_t /*anchor*/,
                  YAML::EmitterStyle::value /*style*/) override {}
  void OnMapEnd() override {}
};

// True when a line of `text` opens with "---" or "..." standing alone (YAML's document markers).
bool MayHoldSeveralDocuments(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view line = text.substr(at, 4);
    if ((line.starts_with("---") || line.starts_with("...")) &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r' ||
         line[3] == '\n')) {
      return true;
    }
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

errors::Error YamlError(std::string_view file, const YAML::Mark& mark, std::string_view cause) {
  const auto from1 = [](int at) {
    return at < 0 ? std::size_t{1} : static_cast<std::size_t>(at) + 1;
  };
  return text::PlacedError(ErrBadYamlGroups,
                           text::Place{std::string(file), from1(mark.line), from1(mark.column)},
                           cause);
}

namespace detail {

std::optional<YAML::Mark> DeepFlowCollection(std::string_view text, std::size_t limit) {
  return FlowCounter(text, limit).Run();
}

}  // namespace detail

std::optional<errors::Error> LoadYamlDocument(std::string_view text, std::string_view file,
                                              YAML::Node& out) {
  if (const auto deep = detail::DeepFlowCollection(text, kMaxYamlDepth)) {
    return YamlError(file, *deep, TooDeep());
  }
  YAML::Node document;
  try {
    // The documents of the text, up to three: more than one is refused; none is a null document.
    const auto count = [&](bool& none) -> std::optional<errors::Error> {
      std::istringstream stream{std::string(text)};
      YAML::Parser parser(stream);
      DocumentCounter counter;
      while (counter.documents < 3 && parser.HandleNextDocument(counter)) {
      }
      if (counter.documents >= 2) {
        const std::vector<YAML::Mark>& starts = counter.starts;
        const bool stuck = starts[0].pos == starts[1].pos ||
                           (starts.size() == 3 && starts[1].pos == starts[2].pos);
        return YamlError(
            file, starts[1],
            stuck ? "a token that starts no node" : "a second document: a group file holds one");
      }
      none = counter.documents == 0;
      return std::nullopt;
    };
    // Only a line opening with a document marker can start a second document: a text without
    // one is loaded at once, a text with one counted first (which parses it twice).
    const bool several = MayHoldSeveralDocuments(text);
    bool none = false;
    if (several) {
      if (auto err = count(none)) return err;
      if (none) {
        out.reset(YAML::Node());
        return std::nullopt;
      }
    }
    document = YAML::Load(std::string(text));
    // A null document may be yaml-cpp's reading of a token that starts no node (","), which it
    // gives as a null document and PyYAML refuses: counted, it is one that starts where the one
    // before it did.
    if (!several && document.IsNull()) {
      if (auto err = count(none)) return err;
    }
  } catch (const YAML::DeepRecursion& e) {
    return YamlError(file, e.mark, TooDeep());
  } catch (const YAML::Exception& e) {
    return YamlError(file, e.mark, e.msg);
  }
  if (auto err = CheckNode(file, document, 0)) return err;
  out.reset(document);  // rebinds `out`, where assigning would write into its node
  return std::nullopt;
}

}  // namespace nodepart::groupconf
