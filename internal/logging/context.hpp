// SPDX-License-Identifier: MIT
// Child loggers: a logger whose every record carries fixed fields, made with Logger::With.
//     const Logger log = Global().With().Str("cluster", "frontier").Value("rack", 12).Logger();
//     log.Info().Str("job", "42").Msg("started");
// writes {"level":"info","cluster":"frontier","rack":12,"job":"42","time":"…","message":"started"}.
// The fixed fields are encoded once, when the child is made, and kept as bytes: a record from
// a child copies them after "level" and allocates nothing more than a record of any logger. A
// child of a child has its parent's fixed fields, then its own. A child writes to its parent's
// destination (the same descriptor, the same delivery state, the same time cache) with its
// parent's minimum level and time options, unless the Context gave it a minimum level or a
// descriptor of its own. It reads the level its parent reads, so it follows SetMinimum on it
// (logger.hpp), unless given a minimum of its own, which it keeps, or a name the line keeps a
// level for. Fixed fields that could not be kept (no memory for them) are not silently
// dropped: every record of that child is lost, and reported as a lost record.
//
// Lifetime: a child refers to the destination it shares (detail/destination.hpp), which the
// logger at the top of its destination's line owns (the global logger, or one made with a
// descriptor, or a child given one with Context::Output), and to the levels of its line
// (detail/level_table.hpp), which the top logger made with a descriptor or a LogFile owns (or
// the global logger), whatever the Output of the children between. Those owners must outlive
// the child, as a Logger must outlive its records; the global logger lives until the process
// ends, so children of it, and their children, can never dangle. Other intermediate children
// may go first, but for one given a minimum of its own (Minimum), whose level its descendants
// that share it read where it keeps it: it must outlive them. A Logger is neither copied nor
// moved: Context::Logger makes it where it is kept.
//
// Threads: a Context belongs to the thread that uses it. A child, once made, is as immutable as
// any logger; it may be made from a logger other threads are using.
#ifndef NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_
#define NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_

#include <optional>
#include <string_view>

#include "../errors/error.hpp"
#include "../json/encoder.hpp"
#include "buffer.hpp"
#include "detail/fields.hpp"
#include "level.hpp"

namespace nodepart::logging {

class Limiter;
class Logger;

namespace detail {
// What Context::Logger hands to the child it makes (Logger's constructor from it, logger.cpp).
struct ChildOptions {
  const Logger& parent;
  std::optional<Level> minimum;  // none: the parent's
  int fd;                        // negative: the parent's destination
  std::string_view fields;       // the child's own fixed fields, after the parent's
  bool fieldsFailed;             // the child's own could not be kept whole
  std::string_view name;         // empty: none
  Limiter* limiter;              // nullptr: the parent's
  bool caller;                   // the records carry the caller (or the parent's do)
};
}  // namespace detail

// Whether a child's name is written as a fixed field (Context::Name).
enum class NameField : bool { kOmitted, kWritten };

// The fields a child logger is made with, each added as to a record. Minimum and Output give the
// child a minimum level or a descriptor of its own; without them it shares its parent's. A
// Context is used like a record, chained or named, in one thread; it refers to its parent, which
// must outlive it (the child it makes need not: see above).
class Context {
 public:
  // What a call on a temporary Context returns, as Record::Chain is for a record: the chain goes
  // on to Logger() in one expression, and a chain kept in a name cannot be used
  // (`Context&& c = log.With().Str("k", "v");` does not compile; with `auto&& c`, neither does
  // c.Logger()).
  class Chain {
   public:
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() = default;

    Chain Str(std::string_view key, std::string_view value) && noexcept {
      return Chain(context_.Str(key, value));
    }
    Chain Err(const errors::Error& err) && noexcept { return Chain(context_.Err(err)); }
    Chain Err(const std::optional<errors::Error>& err) && noexcept {
      return Chain(context_.Err(err));
    }
    Chain Err(const errors::Sentinel& err) && noexcept { return Chain(context_.Err(err)); }
    template <json::Encodable V>
    Chain Value(std::string_view key, const V& value) && noexcept {
      return Chain(context_.Value(key, value));
    }
    Chain Minimum(Level minimum) && noexcept { return Chain(context_.Minimum(minimum)); }
    Chain Output(int fd) && noexcept { return Chain(context_.Output(fd)); }
    Chain Name(std::string_view name, NameField field = NameField::kOmitted) && noexcept {
      return Chain(context_.Name(name, field));
    }
    Chain Limit(Limiter& limiter) && noexcept { return Chain(context_.Limit(limiter)); }
    Chain Caller() && noexcept { return Chain(context_.Caller()); }
    [[nodiscard]] logging::Logger Logger() && noexcept;

   private:
    friend class Context;
    explicit Chain(Context& context) noexcept : context_(context) {}

    Context& context_;
  };

  // What Logger::With makes: a Context for a child of `parent`.
  explicit Context(const logging::Logger& parent) noexcept : parent_(&parent) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() = default;

  // Fixed fields, encoded now as Record's methods of the same names encode them
  // (detail/fields.hpp).
  Context& Str(std::string_view key, std::string_view value) & noexcept {
    detail::AppendStr(fields_, key, value);
    return *this;
  }
  Context& Err(const errors::Error& err) & noexcept {
    detail::AppendErr(fields_, err.text());
    return *this;
  }
  Context& Err(const std::optional<errors::Error>& err) & noexcept {
    return err ? Err(*err) : *this;
  }
  Context& Err(const errors::Sentinel& err) & noexcept {
    detail::AppendErr(fields_, err.text());
    return *this;
  }
  template <json::Encodable V>
  Context& Value(std::string_view key, const V& value) & noexcept {
    detail::AppendKey(fields_, key);
    detail::AppendValue(fields_, value);
    return *this;
  }
  // The child's own minimum level, in place of its parent's.
  Context& Minimum(Level minimum) & noexcept {
    minimum_ = minimum;
    return *this;
  }
  // The child's own destination, in place of its parent's: `fd`, which the logger never closes,
  // with the parent's time options and a delivery state (torn lines) of its own.
  Context& Output(int fd) & noexcept {
    fd_ = fd;
    return *this;
  }

  // The child's name, which gives it the level that the line keeps for that name (the level of
  // Logger::ApplyLevels' "NAME=LEVEL", or the top logger's while none was given) in place of
  // its parent's, unless Minimum gives it its own; its children share it. A name that is not
  // a logger name (IsLoggerName), or one beyond the kMaxLoggerNames the line keeps, takes no
  // level: the child shares its parent's. With NameField::kWritten the name is a fixed field
  // too, "logger":"partitions", where it stands among them. `name` need only live until
  // Logger() is called.
  Context& Name(std::string_view name, NameField field = NameField::kOmitted) & noexcept {
    name_ = name;
    if (field == NameField::kWritten) detail::AppendStr(fields_, "logger", name);
    return *this;
  }
  // The child's limiter, in place of its parent's (limiter.hpp): every record of the child and
  // of its children passes it, but one started with a limiter of its own. `limiter` must
  // outlive them.
  Context& Limit(Limiter& limiter) & noexcept {
    limiter_ = &limiter;
    return *this;
  }
  // The child's records, and its children's, carry "caller":"file.cpp:42" after the fixed
  // fields: the base name of the file and the line that started the record (call_site.hpp).
  Context& Caller() & noexcept {
    caller_ = true;
    return *this;
  }

  // On a temporary, each returns a Chain.
  Chain Str(std::string_view key, std::string_view value) && noexcept {
    return Chain(Str(key, value));
  }
  Chain Err(const errors::Error& err) && noexcept { return Chain(Err(err)); }
  Chain Err(const std::optional<errors::Error>& err) && noexcept { return Chain(Err(err)); }
  Chain Err(const errors::Sentinel& err) && noexcept { return Chain(Err(err)); }
  template <json::Encodable V>
  Chain Value(std::string_view key, const V& value) && noexcept {
    return Chain(Value(key, value));
  }
  Chain Minimum(Level minimum) && noexcept { return Chain(Minimum(minimum)); }
  Chain Output(int fd) && noexcept { return Chain(Output(fd)); }
  Chain Name(std::string_view name, NameField field = NameField::kOmitted) && noexcept {
    return Chain(Name(name, field));
  }
  Chain Limit(Limiter& limiter) && noexcept { return Chain(Limit(limiter)); }
  Chain Caller() && noexcept { return Chain(Caller()); }

  // The child logger: the parent's fixed fields, then these. The Context may be used again.
  [[nodiscard]] logging::Logger Logger() const noexcept;

 private:
  const logging::Logger* parent_;
  std::optional<Level> minimum_;  // none: the parent's
  int fd_ = -1;                   // none of its own
  std::string_view name_;         // none
  Limiter* limiter_ = nullptr;    // the parent's
  bool caller_ = false;           // as the parent
  // Its own fixed fields, with the bytes of their invalid UTF-8 kept until the child is made and
  // its destination known (detail/fixed_fields.hpp); the parent's are the parent's to add.
  Buffer fields_{Buffer::Flags{.keepsInvalidBytes = true}};
};

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_
