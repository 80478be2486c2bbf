// SPDX-License-Identifier: MIT
// Child loggers: a logger whose every record carries fixed fields, made with Logger::With.
//     const Logger log = Global().With().Str("cluster", "frontier").Value("rack", 12).Logger();
//     log.Info().Str("job", "42").Msg("started");
// writes {"level":"info","cluster":"frontier","rack":12,"job":"42","time":"…","message":"started"}.
// The fixed fields are encoded once, when the child is made; a record copies their bytes after
// "level" and allocates nothing more. A child writes where its parent writes (unless given an
// Output) at its parent's minimum level, following SetMinimum (unless given a Minimum, or a Name
// the line keeps a level for). A child whose fixed fields could not be kept loses every record.
// Lifetime: a child refers to the destination it shares, owned by the logger at the top of its
// destination's line, and to its line's levels, owned by the top logger; both must outlive it
// (the global logger lives until the process ends), and so must a child given a Minimum of its
// own outlive the descendants that share it. A Logger is neither copied nor moved. The whole
// rule: docs/logging.md.
// Threads: a Context belongs to the thread that uses it. A child, once made, is as immutable as
// any logger; it may be made from a logger other threads are using.
#ifndef NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_
#define NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_

#include <optional>
#include <string_view>
#include <type_traits>

#include "../errors/error.hpp"
#include "../json/encoder.hpp"
#include "buffer.hpp"
#include "detail/field_calls.hpp"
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

class Context;

namespace detail {
template <>
class Chain<Context>;

// A context's calls of its own, in the shape of the field calls (field_calls.hpp): named, on the
// context, returning it; on a temporary context or its Chain, returning the next Chain.
// (Target is Context, a parameter so that what names it waits for the Chain's definition.)
template <typename Derived, typename Target = Context>
class ContextCalls {
  static constexpr bool kNamed = std::is_same_v<Derived, Target>;

 public:
  // The child's own minimum level, in place of its parent's.
  Target& Minimum(Level minimum) & noexcept requires kNamed {
    target().minimum_ = minimum;
    return target();
  }
  Chain<Target> Minimum(Level minimum) && noexcept {
    return Chain<Target>(target().Minimum(minimum));
  }
  // The child's own destination, in place of its parent's: `fd`, which the logger never closes,
  // with the parent's time options and a delivery state (torn lines) of its own.
  Target& Output(int fd) & noexcept requires kNamed {
    target().fd_ = fd;
    return target();
  }
  Chain<Target> Output(int fd) && noexcept { return Chain<Target>(target().Output(fd)); }
  // The child's name, which gives it the level that the line keeps for that name (the level of
  // Logger::ApplyLevels' "NAME=LEVEL", or the top logger's while none was given) in place of
  // its parent's, unless Minimum gives it its own; its children share it. A name that is not
  // a logger name (IsLoggerName), or one beyond the kMaxLoggerNames the line keeps, takes no
  // level: the child shares its parent's. With NameField::kWritten the name is a fixed field
  // too, "logger":"partitions", where it stands among them. `name` need only live until
  // Logger() is called.
  Target& Name(std::string_view name,
               NameField field = NameField::kOmitted) & noexcept requires kNamed {
    target().name_ = name;
    if (field == NameField::kWritten) AppendStr(target().fields_, "logger", name);
    return target();
  }
  Chain<Target> Name(std::string_view name, NameField field = NameField::kOmitted) && noexcept {
    return Chain<Target>(target().Name(name, field));
  }
  // The child's limiter, in place of its parent's (limiter.hpp): every record of the child and
  // of its children passes it, but one started with a limiter of its own. `limiter` must
  // outlive them.
  Target& Limit(Limiter& limiter) & noexcept requires kNamed {
    target().limiter_ = &limiter;
    return target();
  }
  Chain<Target> Limit(Limiter& limiter) && noexcept {
    return Chain<Target>(target().Limit(limiter));
  }
  // The child's records, and its children's, carry "caller":"file.cpp:42" after the fixed
  // fields: the base name of the file and the line that started the record (call_site.hpp).
  Target& Caller() & noexcept requires kNamed {
    target().caller_ = true;
    return target();
  }
  Chain<Target> Caller() && noexcept { return Chain<Target>(target().Caller()); }

 protected:
  constexpr ContextCalls() noexcept = default;
  ContextCalls(const ContextCalls&) = default;
  ContextCalls& operator=(const ContextCalls&) = default;
  ~ContextCalls() = default;

 private:
  [[gnu::always_inline]] Target& target() noexcept {
    return TargetOf<Target>(static_cast<Derived&>(*this));
  }
};

}  // namespace detail

// The fields a child logger is made with, each added as to a record: Str, Err and Value
// (detail/field_calls.hpp), encoded now as Record's calls of the same names encode them
// (detail/fields.hpp). Minimum and Output give the child a minimum level or a descriptor of its
// own, without which it shares its parent's; Name, Limit and Caller (detail::ContextCalls) its
// name, limiter and caller. A Context is used like a record, chained or named,
// in one thread; it refers to its parent, which must outlive it (the child it makes need not:
// see above).
class Context : public detail::FieldCalls<Context, Context, false>,
                public detail::ContextCalls<Context> {
 public:
  // What a call on a temporary Context returns, as Record::Chain is for a record: the chain goes
  // on to Logger() in one expression, and a chain kept in a name cannot be used
  // (`Context&& c = log.With().Str("k", "v");` does not compile; with `auto&& c`, neither does
  // c.Logger()).
  using Chain = detail::Chain<Context>;

  // What Logger::With makes: a Context for a child of `parent`.
  explicit Context(const logging::Logger& parent) noexcept : parent_(&parent) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() = default;

  // The child logger: the parent's fixed fields, then these. The Context may be used again.
  [[nodiscard]] logging::Logger Logger() const noexcept;

 private:
  template <typename, typename, bool>
  friend class detail::FieldCalls;
  template <typename, typename>
  friend class detail::ContextCalls;

  // What the field calls need of a context (detail/field_calls.hpp).
  [[gnu::always_inline]] Buffer* FieldsOut() noexcept { return &fields_; }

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

namespace detail {

// Context::Chain: the field calls, then the context's own, each on the context it stands for.
template <>
class Chain<Context> final : public FieldCalls<Chain<Context>, Context, false>,
                             public ContextCalls<Chain<Context>> {
 public:
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() = default;

  [[nodiscard]] logging::Logger Logger() && noexcept;

 private:
  template <typename, typename, bool>
  friend class FieldCalls;
  template <typename, typename>
  friend class ContextCalls;
  template <typename T, typename D>
  friend T& TargetOf(D& calls) noexcept;
  explicit Chain(Context& context) noexcept : target_(context) {}

  Context& target_;
};

}  // namespace detail

}  // namespace nodepart::logging

#endif  // NODEPART_INTERNAL_LOGGING_CONTEXT_HPP_
