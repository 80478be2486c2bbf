// SPDX-License-Identifier: MIT
#include "listing.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace nodepart::nodesets::detail {
namespace {

// Emits the names of `tree` in order: `name` holds the texts and numbers before number `dim`.
template <typename Emit>
void EmitNames(const Tree& tree, std::size_t depth, const std::vector<std::string>& texts,
               std::size_t dim, std::string& name, Emit& emit) {
  const std::vector<Piece> pieces = OrderedPieces(tree);
  const std::size_t base = name.size();
  for (const Piece& piece : pieces) {
    if (IsNegative(piece.range.lo)) {
      ForEachNegative(name, base, MagnitudeOf(piece.range.hi), MagnitudeOf(piece.range.lo),
                      piece.range.step, [&] {
                        name.append(texts[dim + 1]);
                        if (depth == 1) {
                          emit(std::string_view(name));
                        } else {
                          EmitNames(*piece.sub, depth - 1, texts, dim + 1, name, emit);
                        }
                      });
      continue;
    }
    const std::uint64_t width = WidthOf(piece.range.lo);
    const std::uint64_t lo = ValueOf(piece.range.lo);
    const std::uint64_t hi = ValueOf(piece.range.hi);
    const std::uint64_t step = piece.range.step;
    if (depth == 1) {
      name.resize(base + width);
      name.append(texts[dim + 1]);
      if (step != 1) {
        EmitStepped(name, base, width, lo, hi, step, emit);
      } else if constexpr (requires { emit.Range(name, base, width, lo, hi); }) {
        emit.Range(name, base, width, lo, hi);
      } else {
        EmitRange(name, base, width, lo, hi, emit);
      }
    } else {
      for (std::uint64_t value = lo;; value += step) {
        name.resize(base + width);
        WriteDigits(name.data() + base, width, value);
        name.append(texts[dim + 1]);
        EmitNames(*piece.sub, depth - 1, texts, dim + 1, name, emit);
        if (hi - value < step) break;
      }
    }
    name.resize(base);
  }
}

// Appends names to a text, with a separator between two. A range of names of one width is
// written straight into the text, sized once for a block of names, rather than the separator and
// the name appended one by one, which went mostly to memcpy and the string's growth.
class NameWriter {
 public:
  NameWriter(std::string& out, std::string_view separator) : out_(out), separator_(separator) {}

  void operator()(std::string_view name) {
    if (!first_) out_.append(separator_);
    first_ = false;
    out_.append(name);
  }

  // The names lo..hi whose digits are at name[at, at + width), the rest of `name` as it is.
  void Range(std::string& name, std::size_t at, std::uint64_t width, std::uint64_t lo,
             std::uint64_t hi) {
    static constexpr std::uint64_t kBlock = 4096;
    char* const digits = name.data() + at;
    WriteDigits(digits, width, lo);
    const std::size_t length = name.size();
    const std::size_t gap = separator_.size();
    for (std::uint64_t from = lo;;) {
      const std::uint64_t to = hi - from < kBlock ? hi : from + kBlock - 1;
      const auto count = static_cast<std::size_t>(to - from + 1);
      const std::size_t end = out_.size();
      out_.resize(end + count * (length + gap) - (first_ ? gap : 0));
      char* p = out_.data() + end;
      for (std::uint64_t value = from;; ++value) {
        if (!first_) p = std::copy_n(separator_.data(), gap, p);
        first_ = false;
        p = std::copy_n(name.data(), length, p);
        if (value == to) break;
        CountUp(digits, width);
      }
      if (to == hi) return;
      from = to + 1;
      CountUp(digits, width);  // the first name of the next block
    }
  }

 private:
  std::string& out_;
  std::string_view separator_;
  bool first_ = true;
};

template <typename Emit>
void EmitAll(const std::vector<Pattern>& patterns, Emit& emit) {
  std::string name;
  for (const Pattern& pattern : patterns) {
    if (pattern.Depth() == 0) {
      emit(std::string_view(pattern.texts[0]));
      continue;
    }
    name.assign(pattern.texts[0]);
    EmitNames(pattern.names, pattern.Depth(), pattern.texts, 0, name, emit);
  }
}

}  // namespace

void AppendNames(const std::vector<Pattern>& patterns, std::string& out,
                 std::string_view separator) {
  NameWriter writer(out, separator);
  EmitAll(patterns, writer);
}

void ForEachName(const std::vector<Pattern>& patterns, NameSink sink) { EmitAll(patterns, sink); }

void AppendFold(const std::vector<Pattern>& patterns, std::string& out,
                const FoldOptions& options) {
  bool first = true;
  const auto item = [&](std::string_view text) {
    if (!first) out.push_back(',');
    first = false;
    out.append(text);
  };
  for (const Pattern& pattern : patterns) {
    const std::size_t depth = pattern.Depth();
    if (depth == 0) {
      item(pattern.texts[0]);
      continue;
    }
    const auto dims = static_cast<std::int64_t>(depth);
    std::vector<bool> folds(depth, !options.axes.has_value());
    if (options.axes) {
      for (const std::int64_t axis : *options.axes) {
        if (axis >= -dims && axis < dims)
          folds[static_cast<std::size_t>((axis + dims) % dims)] = true;
      }
    }
    for (const std::vector<RangeSet>& product : Products(pattern.names, depth)) {
      // The texts of each number's part: one when it folds (or holds one number), else one a
      // number.
      std::vector<std::vector<std::string>> parts(depth);
      for (std::size_t d = 0; d < depth; ++d) {
        const bool several = Count(product[d]) > 1;
        if (several && !folds[d]) {
          for (const Range& r : product[d]) {
            for (Key key = r.lo;; key += r.step) {
              std::string number;
              AppendNumber(number, key);
              parts[d].push_back(std::move(number));
              if (key == r.hi) break;
            }
          }
          continue;
        }
        std::string text = several ? "[" : "";
        AppendFolded(text, product[d], options.autostep);
        if (several) text.push_back(']');
        parts[d].push_back(std::move(text));
      }
      // Every combination, the first number varying fastest.
      std::vector<std::size_t> at(depth, 0);
      for (;;) {
        std::string name = pattern.texts[0];
        for (std::size_t d = 0; d < depth; ++d)
          name.append(parts[d][at[d]]).append(pattern.texts[d + 1]);
        item(name);
        std::size_t d = 0;
        while (d < depth && ++at[d] == parts[d].size()) at[d++] = 0;
        if (d == depth) break;
      }
    }
  }
}

}  // namespace nodepart::nodesets::detail
