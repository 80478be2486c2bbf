// SPDX-License-Identifier: MIT
// The C interface (nodepart.h): bindings only. Every rule is the library's; here are the handles,
// the statuses errors map to, the texts handed to C, and the boundary no exception crosses.
#include "nodepart.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nodepart/errors/error.hpp>
#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/groupconf/ini.hpp>
#include <nodepart/groupconf/upcall.hpp>
#include <nodepart/groupconf/yaml_groups.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/nodesets.hpp>
#include <nodepart/nodesets/slicing.hpp>
#include <nodepart/text/files.hpp>

struct nodepart_nodeset {
  nodepart::nodesets::NodeSet set;
};

struct nodepart_resolver {
  nodepart::nodesets::GroupResolver groups;
};

namespace {

namespace ns = nodepart::nodesets;
namespace groupconf = nodepart::groupconf;
using nodepart::errors::Error;
using nodepart::errors::Sentinel;

// The status of each cause a caller may tell apart; a cause not listed takes the call's own.
struct CauseStatus {
  const Sentinel* cause;
  nodepart_status status;
};
const std::array kCauseStatuses{
    CauseStatus{&ns::ErrEmptyItem, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrReservedCharacter, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrOperatorInExpansion, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrUnbalancedOpen, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrUnbalancedClose, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrNestedBracket, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrAdjacentGroups, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrEmptyRange, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrBadRange, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrReversedRange, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrPaddingMismatch, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrZeroStep, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrStepWithoutRange, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrNumberTooLarge, NODEPART_ERR_PARSE},
    CauseStatus{&ns::ErrNotAName, NODEPART_ERR_NOT_A_NAME},
    CauseStatus{&ns::ErrLimit, NODEPART_ERR_LIMIT},
    CauseStatus{&ns::ErrTooManyNumbers, NODEPART_ERR_LIMIT},
    CauseStatus{&ns::ErrGroupsTooDeep, NODEPART_ERR_LIMIT},
    CauseStatus{&nodepart::text::ErrTooLarge, NODEPART_ERR_LIMIT},
    CauseStatus{&ns::ErrUnknownSource, NODEPART_ERR_UNKNOWN_SOURCE},
    CauseStatus{&ns::ErrGroupCycle, NODEPART_ERR_GROUP},
    CauseStatus{&ns::ErrNoUpcall, NODEPART_ERR_GROUP},
    CauseStatus{&ns::ErrIllegalGroupName, NODEPART_ERR_GROUP},
    CauseStatus{&ns::ErrGroupQuery, NODEPART_ERR_GROUP},
    CauseStatus{&groupconf::ErrUpcallFailed, NODEPART_ERR_GROUP},
    CauseStatus{&groupconf::ErrUnsafeName, NODEPART_ERR_GROUP},
    CauseStatus{&groupconf::ErrBadGroupsConf, NODEPART_ERR_CONFIG},
    CauseStatus{&groupconf::ErrBadYamlGroups, NODEPART_ERR_CONFIG},
    CauseStatus{&groupconf::ErrYamlUnsupported, NODEPART_ERR_CONFIG},
};

nodepart_status StatusOf(const Error& error, nodepart_status otherwise) {
  for (const CauseStatus& entry : kCauseStatuses) {
    if (error.HasCause(*entry.cause)) return entry.status;
  }
  return otherwise;
}

// A copy of `text` on the C heap, NUL-terminated; nullptr when there is no memory for it.
char* Duplicate(std::string_view text) noexcept {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

nodepart_status Fail(char** message, nodepart_status status, std::string_view text) noexcept {
  if (message != nullptr) *message = Duplicate(text);
  return status;
}

nodepart_status Fail(char** message, const Error& error, nodepart_status otherwise) noexcept {
  return Fail(message, StatusOf(error, otherwise), error.text());
}

nodepart_status NullArgument(char** message, std::string_view what) noexcept {
  return Fail(message, NODEPART_ERR_INVALID_ARGUMENT, std::string_view(what));
}

// Runs `work`, which returns a status, at the boundary: *message is cleared first, and an
// exception becomes a status and its message.
template <typename Work>
nodepart_status Guarded(char** message, Work&& work) noexcept {
  if (message != nullptr) *message = nullptr;
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return Fail(message, NODEPART_ERR_NO_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return Fail(message, NODEPART_ERR_INTERNAL, e.what());
  } catch (...) {
    return Fail(message, NODEPART_ERR_INTERNAL, "unknown exception");
  }
}

// Writes `text` as snprintf does; BUFFER_TOO_SMALL when cut.
nodepart_status WriteText(std::string_view text, char* buffer, std::size_t size,
                          std::size_t* needed, char** message) noexcept {
  if (needed != nullptr) *needed = text.size();
  if (size > 0) {
    if (buffer == nullptr) return NullArgument(message, "buffer is NULL with a size");
    const std::size_t written = std::min(text.size(), size - 1);
    if (written > 0) std::memcpy(buffer, text.data(), written);
    buffer[written] = '\0';
  }
  if (text.size() >= size) {
    return Fail(message, NODEPART_ERR_BUFFER_TOO_SMALL,
                "buffer of " + std::to_string(size) + " bytes for a text of " +
                    std::to_string(text.size()) + " bytes and its NUL");
  }
  return NODEPART_OK;
}

// The texts as a NULL-terminated array on the C heap.
nodepart_status WriteNames(const std::vector<std::string>& texts, char*** names, std::size_t* count,
                           char** message) noexcept {
  auto** array = static_cast<char**>(std::calloc(texts.size() + 1, sizeof(char*)));
  if (array == nullptr) return Fail(message, NODEPART_ERR_NO_MEMORY, "out of memory");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    array[i] = Duplicate(texts[i]);
    if (array[i] == nullptr) {
      nodepart_names_free(array);
      return Fail(message, NODEPART_ERR_NO_MEMORY, "out of memory");
    }
  }
  *names = array;
  if (count != nullptr) *count = texts.size();
  return NODEPART_OK;
}

// The value a C caller passed as one of the enums, which may be any of its type's: C++ lets an
// enum without a fixed type hold only its enumerators' bits, so the value is read as its bytes,
// never loaded as the enum.
template <typename Enum>
std::underlying_type_t<Enum> ValueOf(const Enum& value) noexcept {
  std::underlying_type_t<Enum> bytes{};
  std::memcpy(&bytes, &value, sizeof bytes);
  return bytes;
}

std::optional<ns::Op> OpOf(std::underlying_type_t<nodepart_op> op) noexcept {
  switch (op) {
    case NODEPART_UNION:
      return ns::Op::kUnion;
    case NODEPART_INTERSECTION:
      return ns::Op::kIntersection;
    case NODEPART_DIFFERENCE:
      return ns::Op::kDifference;
    case NODEPART_SYMMETRIC_DIFFERENCE:
      return ns::Op::kSymmetricDifference;
  }
  return std::nullopt;
}

std::string_view SourceOf(const char* source) noexcept {
  return source == nullptr ? std::string_view() : std::string_view(source);
}

// The caller owns the handle from here, until its free function.
nodepart_status NewSet(ns::NodeSet set, nodepart_nodeset** out) {
  *out = std::make_unique<nodepart_nodeset>(nodepart_nodeset{std::move(set)}).release();
  return NODEPART_OK;
}

}  // namespace

extern "C" {

const char* nodepart_version(void) { return NODEPART_VERSION; }

const char* nodepart_status_name(nodepart_status status) {
  switch (ValueOf(status)) {
    case NODEPART_OK:
      return "NODEPART_OK";
    case NODEPART_ERR_INVALID_ARGUMENT:
      return "NODEPART_ERR_INVALID_ARGUMENT";
    case NODEPART_ERR_PARSE:
      return "NODEPART_ERR_PARSE";
    case NODEPART_ERR_NOT_A_NAME:
      return "NODEPART_ERR_NOT_A_NAME";
    case NODEPART_ERR_LIMIT:
      return "NODEPART_ERR_LIMIT";
    case NODEPART_ERR_BUFFER_TOO_SMALL:
      return "NODEPART_ERR_BUFFER_TOO_SMALL";
    case NODEPART_ERR_OUT_OF_RANGE:
      return "NODEPART_ERR_OUT_OF_RANGE";
    case NODEPART_ERR_UNKNOWN_SOURCE:
      return "NODEPART_ERR_UNKNOWN_SOURCE";
    case NODEPART_ERR_GROUP:
      return "NODEPART_ERR_GROUP";
    case NODEPART_ERR_CONFIG:
      return "NODEPART_ERR_CONFIG";
    case NODEPART_ERR_NO_MEMORY:
      return "NODEPART_ERR_NO_MEMORY";
    case NODEPART_ERR_INTERNAL:
      return "NODEPART_ERR_INTERNAL";
  }
  return "unknown";
}

void nodepart_message_free(char* message) { std::free(message); }

nodepart_status nodepart_nodeset_parse(const char* expression, nodepart_resolver* groups,
                                       nodepart_nodeset** out, std::size_t* error_offset,
                                       char** message) {
  if (error_offset != nullptr) *error_offset = NODEPART_NO_OFFSET;
  return Guarded(message, [&] {
    if (expression == nullptr) return NullArgument(message, "expression is NULL");
    if (out == nullptr) return NullArgument(message, "out is NULL");
    ns::NodeSet set;
    const ns::ParseOptions options{.groups = groups != nullptr ? &groups->groups : nullptr};
    if (std::optional<Error> err = ns::Parse(expression, set, options)) {
      if (error_offset != nullptr && err->offset()) *error_offset = *err->offset();
      return Fail(message, *err, NODEPART_ERR_PARSE);
    }
    return NewSet(std::move(set), out);
  });
}

nodepart_status nodepart_nodeset_from_names(const char* const* names, std::size_t count,
                                            nodepart_nodeset** out, std::size_t* error_index,
                                            char** message) {
  if (error_index != nullptr) *error_index = NODEPART_NO_OFFSET;
  return Guarded(message, [&] {
    if (names == nullptr && count > 0) return NullArgument(message, "names is NULL");
    if (out == nullptr) return NullArgument(message, "out is NULL");
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) {
        if (error_index != nullptr) *error_index = i;
        return NullArgument(message, "names[" + std::to_string(i) + "] is NULL");
      }
      texts.emplace_back(names[i]);
    }
    ns::NodeSet set;
    if (std::optional<Error> err = ns::NodeSet::FromNames(texts, set)) {
      if (error_index != nullptr && err->offset()) *error_index = *err->offset();
      return Fail(message, *err, NODEPART_ERR_NOT_A_NAME);
    }
    return NewSet(std::move(set), out);
  });
}

nodepart_status nodepart_nodeset_copy(const nodepart_nodeset* set, nodepart_nodeset** out,
                                      char** message) {
  return Guarded(message, [&] {
    if (set == nullptr) return NullArgument(message, "set is NULL");
    if (out == nullptr) return NullArgument(message, "out is NULL");
    return NewSet(set->set, out);
  });
}

void nodepart_nodeset_free(nodepart_nodeset* set) {
  const std::unique_ptr<nodepart_nodeset> owned(set);
}

nodepart_status nodepart_nodeset_fold(const nodepart_nodeset* set, char* buffer, std::size_t size,
                                      std::size_t* needed, char** message) {
  return Guarded(message, [&] {
    if (set == nullptr) return NullArgument(message, "set is NULL");
    return WriteText(set->set.Fold(), buffer, size, needed, message);
  });
}

nodepart_status nodepart_nodeset_count(const nodepart_nodeset* set, std::uint64_t* count,
                                       char** message) {
  return Guarded(message, [&] {
    if (set == nullptr) return NullArgument(message, "set is NULL");
    if (count == nullptr) return NullArgument(message, "count is NULL");
    *count = set->set.Count();
    return NODEPART_OK;
  });
}

nodepart_status nodepart_nodeset_name_at(const nodepart_nodeset* set, std::uint64_t index,
                                         char* buffer, std::size_t size, std::size_t* needed,
                                         char** message) {
  return Guarded(message, [&] {
    if (set == nullptr) return NullArgument(message, "set is NULL");
    const std::array places{ns::Places{.first = index, .count = 1}};
    const std::vector<std::string> names = ns::Select(set->set, places).Names();
    if (names.empty()) {
      return Fail(message, NODEPART_ERR_OUT_OF_RANGE,
                  "index " + std::to_string(index) + " of a set of " +
                      std::to_string(set->set.Count()) + " names");
    }
    return WriteText(names.front(), buffer, size, needed, message);
  });
}

nodepart_status nodepart_nodeset_combine(const nodepart_nodeset* a, nodepart_op op,
                                         const nodepart_nodeset* b, nodepart_nodeset** out,
                                         char** message) {
  return Guarded(message, [&] {
    if (a == nullptr || b == nullptr) return NullArgument(message, "set is NULL");
    if (out == nullptr) return NullArgument(message, "out is NULL");
    const std::optional<ns::Op> applied = OpOf(ValueOf(op));
    if (!applied) return NullArgument(message, "unknown operation " + std::to_string(ValueOf(op)));
    ns::NodeSet result = a->set;
    result.Apply(*applied, b->set);
    return NewSet(std::move(result), out);
  });
}

nodepart_status nodepart_nodeset_update(nodepart_nodeset* target, nodepart_op op,
                                        const nodepart_nodeset* other, char** message) {
  return Guarded(message, [&] {
    if (target == nullptr || other == nullptr) return NullArgument(message, "set is NULL");
    const std::optional<ns::Op> applied = OpOf(ValueOf(op));
    if (!applied) return NullArgument(message, "unknown operation " + std::to_string(ValueOf(op)));
    target->set.Apply(*applied, other->set);
    return NODEPART_OK;
  });
}

nodepart_status nodepart_resolver_load(const char* groupsconf, nodepart_resolver** out,
                                       char** message) {
  return Guarded(message, [&] {
    if (out == nullptr) return NullArgument(message, "out is NULL");
    groupconf::Config config{.groupsconf = std::nullopt,
                             .environment = groupconf::Environment::FromProcess(),
                             .upcalls = {}};
    if (groupsconf != nullptr) config.groupsconf = groupsconf;
    auto resolver = std::make_unique<nodepart_resolver>();
    if (std::optional<Error> err = groupconf::LoadResolver(config, resolver->groups)) {
      return Fail(message, *err, NODEPART_ERR_CONFIG);
    }
    *out = resolver.release();
    return NODEPART_OK;
  });
}

void nodepart_resolver_free(nodepart_resolver* resolver) {
  const std::unique_ptr<nodepart_resolver> owned(resolver);
}

void nodepart_names_free(char** names) {
  if (names == nullptr) return;
  for (char** name = names; *name != nullptr; ++name) std::free(*name);
  std::free(static_cast<void*>(names));
}

nodepart_status nodepart_resolver_sources(nodepart_resolver* resolver, char*** names,
                                          std::size_t* count, char** message) {
  return Guarded(message, [&] {
    if (resolver == nullptr) return NullArgument(message, "resolver is NULL");
    if (names == nullptr) return NullArgument(message, "names is NULL");
    return WriteNames(resolver->groups.Sources(), names, count, message);
  });
}

nodepart_status nodepart_resolver_groups(nodepart_resolver* resolver, const char* source,
                                         char*** names, std::size_t* count, char** message) {
  return Guarded(message, [&] {
    if (resolver == nullptr) return NullArgument(message, "resolver is NULL");
    if (names == nullptr) return NullArgument(message, "names is NULL");
    std::vector<std::string> groups;
    if (std::optional<Error> err = resolver->groups.GroupList(SourceOf(source), groups)) {
      return Fail(message, *err, NODEPART_ERR_GROUP);
    }
    return WriteNames(groups, names, count, message);
  });
}

nodepart_status nodepart_resolver_node_groups(nodepart_resolver* resolver, const char* source,
                                              const char* node, char*** names, std::size_t* count,
                                              char** message) {
  return Guarded(message, [&] {
    if (resolver == nullptr) return NullArgument(message, "resolver is NULL");
    if (node == nullptr) return NullArgument(message, "node is NULL");
    if (names == nullptr) return NullArgument(message, "names is NULL");
    std::vector<std::string> groups;
    if (std::optional<Error> err = resolver->groups.NodeGroups(SourceOf(source), node, groups)) {
      return Fail(message, *err, NODEPART_ERR_GROUP);
    }
    return WriteNames(groups, names, count, message);
  });
}

}  // extern "C"
