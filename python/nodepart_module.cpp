// SPDX-License-Identifier: MIT
// The Python module `nodepart`: ClusterShell's NodeSet and RangeSet, and a GroupResolver, over
// the node-set library (the partition manager's bindings are in manager_bindings.cpp). Bindings
// only: every rule of the notation, the order, the folds, the cuts and the groups is the
// library's; this file converts values and errors. In full: docs/python.md.
//
// Threads: the library's work runs with the GIL released. Each NodeSet and RangeSet has a
// reader-writer lock, taken (in address order, the GIL released first) around every use of its
// value: any number of threads may read one object at once, and a change waits for them. A
// GroupResolver has a lock of its own, as a resolver answers one question at a time.
#include <nodepart/errors/error.hpp>
#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/nodesets/expression.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/nodesets/node_set.hpp>
#include <nodepart/nodesets/nodesets.hpp>
#include <nodepart/nodesets/notation_rules.hpp>
#include <nodepart/nodesets/number_set.hpp>
#include <nodepart/nodesets/regroup.hpp>
#include <nodepart/nodesets/slicing.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.hpp"

namespace py = pybind11;

namespace {

namespace ns = nodepart::nodesets;
using nodepart::errors::Error;
using ns::Op;

using nodepart::python::AddException;
using nodepart::python::Raise;
using nodepart::python::Resolver;
// ClusterShell's constant for a set that resolves no group.
constexpr int kResolverNoGroup = -1;

// --- Errors ------------------------------------------------------------------------------------

// The causes the notation itself gives; any other failure of a parse comes from the groups.
bool IsParseCause(const Error& err) {
  static constexpr std::array<const nodepart::errors::Sentinel*, 17> kCauses{
      &ns::ErrEmptyItem,        &ns::ErrReservedCharacter, &ns::ErrOperatorInExpansion,
      &ns::ErrUnbalancedOpen,   &ns::ErrUnbalancedClose,   &ns::ErrNestedBracket,
      &ns::ErrAdjacentGroups,   &ns::ErrEmptyRange,        &ns::ErrBadRange,
      &ns::ErrReversedRange,    &ns::ErrPaddingMismatch,   &ns::ErrZeroStep,
      &ns::ErrStepWithoutRange, &ns::ErrNumberTooLarge,    &ns::ErrLimit,
      &ns::ErrTooManyNumbers,   &ns::ErrNotAName};
  return std::find(kCauses.begin(), kCauses.end(), err.cause()) != kCauses.end();
}

// A node-set failure: NodeSetParseError for the notation's, NodeSetExternalError for the groups'.
void RaiseIfNodeSetError(const std::optional<Error>& err) {
  if (err) Raise(IsParseCause(*err) ? "NodeSetParseError" : "NodeSetExternalError", *err);
}

// --- Locks -------------------------------------------------------------------------------------

// The locks of one call: the object it changes (if any) and the objects it reads, taken in
// address order so that two calls never wait on each other in a cycle. Taken with the GIL
// released, so that a thread waiting for a lock never holds it.
class Locks {
 public:
  Locks(std::shared_mutex* changed, std::initializer_list<std::shared_mutex*> read) {
    if (changed != nullptr) Put(changed, true);
    for (std::shared_mutex* m : read) Put(m, false);
    std::sort(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count_),
              [](const Entry& a, const Entry& b) { return std::less<>{}(a.mutex, b.mutex); });
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].exclusive) {
        entries_[i].mutex->lock();
      } else {
        entries_[i].mutex->lock_shared();
      }
    }
  }
  Locks(const Locks&) = delete;
  Locks& operator=(const Locks&) = delete;
  ~Locks() {
    for (std::size_t i = count_; i-- > 0;) {
      if (entries_[i].exclusive) {
        entries_[i].mutex->unlock();
      } else {
        entries_[i].mutex->unlock_shared();
      }
    }
  }

 private:
  struct Entry {
    std::shared_mutex* mutex = nullptr;
    bool exclusive = false;
  };
  // Each mutex once: the object changed may be one of those read.
  void Put(std::shared_mutex* mutex, bool exclusive) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].mutex == mutex) return;
    }
    entries_.at(count_++) = Entry{mutex, exclusive};
  }

  std::array<Entry, 3> entries_{};
  std::size_t count_ = 0;
};

// --- Group resolvers ---------------------------------------------------------------------------

// The configuration found as nodepart-nodeset finds it, or `groupsconf` alone.
std::optional<Error> LoadGroups(const std::optional<std::string>& groupsconf,
                                ns::GroupResolver& out) {
  namespace groupconf = nodepart::groupconf;
  const groupconf::Config config{.groupsconf = groupsconf,
                                 .environment = groupconf::Environment::FromProcess(),
                                 .upcalls = {}};
  return groupconf::LoadResolver(config, out);
}

std::shared_ptr<Resolver> MakeResolver(const std::optional<std::string>& groupsconf) {
  auto resolver = std::make_shared<Resolver>();
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    err = LoadGroups(groupsconf, resolver->groups);
  }
  if (err) Raise("NodeSetExternalError", *err);
  return resolver;
}

// How a set resolves the groups of the texts it reads: through a given resolver, through the
// configuration read again for each call that meets a group (resolver=None), or not at all.
struct GroupsChoice {
  std::shared_ptr<Resolver> given;
  bool none = false;
};

GroupsChoice ChoiceOf(const py::object& resolver) {
  if (resolver.is_none()) return {};
  if (py::isinstance<Resolver>(resolver)) return {resolver.cast<std::shared_ptr<Resolver>>()};
  if (py::isinstance<py::str>(resolver)) return {MakeResolver(resolver.cast<std::string>())};
  if (py::isinstance<py::int_>(resolver) && resolver.cast<int>() == kResolverNoGroup) {
    return {nullptr, true};
  }
  throw py::type_error(
      "resolver: a nodepart.GroupResolver, a groups.conf path, None or "
      "RESOLVER_NOGROUP");
}

// Runs `work` with the group resolver `choice` gives (nullptr for none), holding its lock. Called
// with the GIL released.
template <typename Work>
std::optional<Error> WithGroups(const GroupsChoice& choice, Work&& work) {
  if (choice.none) return work(nullptr);
  if (choice.given) {
    const std::lock_guard lock(choice.given->mutex);
    return work(&choice.given->groups);
  }
  ns::GroupResolver fresh;
  if (std::optional<Error> err = LoadGroups(std::nullopt, fresh)) return err;
  return work(&fresh);
}

// Parses `text` into `out`, with the groups only when it holds a group mark or a wildcard, so
// that a text without them never reads the configuration. Called with the GIL released.
std::optional<Error> ParseText(std::string_view text, const GroupsChoice& choice,
                               ns::NodeSet& out) {
  if (std::none_of(text.begin(), text.end(), ns::IsReserved)) return ns::Parse(text, out);
  return WithGroups(choice, [&](ns::GroupResolver* groups) {
    return ns::Parse(text, out, ns::ParseOptions{.groups = groups});
  });
}

// --- Places of Python's indexes and slices -----------------------------------------------------

// A place of a sequence of `length` from an index that may count from the end.
std::uint64_t PlaceOf(std::int64_t index, std::uint64_t length) {
  const bool fromEnd = index < 0;
  const std::uint64_t magnitude =
      fromEnd ? static_cast<std::uint64_t>(-(index + 1)) + 1 : static_cast<std::uint64_t>(index);
  if (magnitude >= length + (fromEnd ? 1 : 0)) throw py::index_error("index out of range");
  return fromEnd ? length - magnitude : magnitude;
}

// The places a Python slice selects of a sequence of `length`, in the sequence's order (the sets
// keep their own order, so a negative step selects the same places as a list's, reversed).
std::vector<ns::Places> PlacesOf(const py::slice& slice, std::uint64_t length) {
  Py_ssize_t start = 0;
  Py_ssize_t stop = 0;
  Py_ssize_t step = 0;
  if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) < 0) throw py::error_already_set();
  const auto count = static_cast<std::uint64_t>(
      PySlice_AdjustIndices(static_cast<Py_ssize_t>(length), &start, &stop, step));
  if (count == 0) return {};
  if (step < 0) {
    start += (static_cast<Py_ssize_t>(count) - 1) * step;
    step = -step;
  }
  if (step == 1) return {ns::Places{static_cast<std::uint64_t>(start), count}};
  std::vector<ns::Places> places;
  places.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    places.push_back(
        ns::Places{static_cast<std::uint64_t>(start) + i * static_cast<std::uint64_t>(step), 1});
  }
  return places;
}

// --- NodeSet -----------------------------------------------------------------------------------

struct PyNodeSet {
  ns::NodeSet set;
  std::optional<std::int64_t> autostep;
  std::optional<std::vector<std::int64_t>> axes;
  GroupsChoice groups;
  mutable std::shared_mutex mutex;

  // An empty set that folds and resolves as this one does. Called with this one's lock held.
  [[nodiscard]] std::unique_ptr<PyNodeSet> Sibling(ns::NodeSet value) const {
    auto out = std::make_unique<PyNodeSet>();
    out->set = std::move(value);
    out->autostep = autostep;
    out->axes = axes;
    out->groups = groups;
    return out;
  }

  // The text str() gives. Called with the lock held.
  [[nodiscard]] std::string Folded() const {
    if (!autostep && !axes) return set.Fold();
    std::string out;
    set.AppendFold(out, ns::FoldOptions{autostep, axes});
    return out;
  }
};

// The set an argument names: a NodeSet's own value (copied under its lock), or a text parsed with
// `self`'s groups. Raises TypeError for anything else and the set's errors for a text.
ns::NodeSet OperandOf(const PyNodeSet& self, const py::handle& other) {
  ns::NodeSet out;
  if (py::isinstance<PyNodeSet>(other)) {
    const auto& that = other.cast<const PyNodeSet&>();
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&that.mutex});
    out = that.set;
    return out;
  }
  if (!py::isinstance<py::str>(other)) throw py::type_error("a NodeSet or a str is needed");
  const auto text = other.cast<std::string>();
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    err = ParseText(text, self.groups, out);
  }
  RaiseIfNodeSetError(err);
  return out;
}

// The autostep by which contiguous() keeps a pattern's last run in one step as one set
// (ns::Contiguous): a NodeSet's own.
std::optional<std::int64_t> ContiguousStep(const PyNodeSet& self) { return self.autostep; }

// Whether every name of `part` is in `whole`.
bool Within(const ns::NodeSet& part, const ns::NodeSet& whole) {
  return part.Difference(whole).empty();
}

std::unique_ptr<PyNodeSet> MakeNodeSet(const py::object& nodes,
                                       std::optional<std::int64_t> autostep,
                                       const py::object& resolver,
                                       std::optional<std::vector<std::int64_t>> foldAxis) {
  auto out = std::make_unique<PyNodeSet>();
  out->groups = ChoiceOf(resolver);
  out->autostep = autostep;
  out->axes = std::move(foldAxis);
  if (nodes.is_none()) return out;
  if (py::isinstance<PyNodeSet>(nodes) && !autostep) {
    out->autostep = nodes.cast<const PyNodeSet&>().autostep;
  }
  out->set = OperandOf(*out, nodes);
  return out;
}

// How many items ahead FromList fetches each object: enough to keep several misses in flight.
constexpr std::size_t kFetchAhead = 16;

// NodeSet.fromlist: the union of the texts of `items` (each an expression, as ClusterShell's
// updaten reads it) and of the NodeSets among them.
std::unique_ptr<PyNodeSet> FromList(const py::iterable& items, std::optional<std::int64_t> autostep,
                                    const py::object& resolver) {
  auto out = std::make_unique<PyNodeSet>();
  out->groups = ChoiceOf(resolver);
  out->autostep = autostep;
  // A list or tuple is read as it is (any other iterable made a list first): a copy would touch
  // each item once more. The texts are copied as they are met into one buffer, each ended by
  // '\n': a list's strings lie scattered in the heap, and reading each once, in the pass that
  // checks its type, costs one miss a name where each later pass over views of them would cost
  // another. The NodeSets among the items are held, as the list may change while the GIL is
  // released.
  const auto sequence = py::reinterpret_steal<py::object>(
      PySequence_Fast(items.ptr(), "NodeSet.fromlist takes an iterable"));
  if (!sequence) throw py::error_already_set();
  PyObject* const* const objects = PySequence_Fast_ITEMS(sequence.ptr());
  const auto count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence.ptr()));
  std::string joined;
  std::vector<std::size_t> starts;  // of each text in `joined`
  std::vector<const PyNodeSet*> sets;
  std::vector<py::object> held;  // the NodeSets of `sets`
  starts.reserve(count);
  // Texts of ASCII without white space or '#' are each one word of AddWords: the joined buffer
  // goes through its path for single names, with no scan of each.
  bool words = true;
  bool grouped = false;
  for (std::size_t i = 0; i < count; ++i) {
    // The object some items ahead is fetched while this one is read: one miss after another,
    // each waited for, is most of the time of a list of a million names in a shuffled order.
    if (i + kFetchAhead < count) {
      const auto* ahead = reinterpret_cast<const char*>(objects[i + kFetchAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    const py::handle item = objects[i];
    if (PyUnicode_Check(item.ptr())) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
      if (data == nullptr) throw py::error_already_set();
      const std::string_view text(data, static_cast<std::size_t>(size));
      for (const char c : text) {
        words = words && c > ' ' && c != '#' && static_cast<unsigned char>(c) < 0x80;
        grouped = grouped || ns::IsReserved(c);
      }
      starts.push_back(joined.size());
      joined.append(text).push_back('\n');
    } else if (py::isinstance<PyNodeSet>(item)) {
      sets.push_back(&item.cast<const PyNodeSet&>());
      held.push_back(py::reinterpret_borrow<py::object>(item));
    } else {
      throw py::type_error("NodeSet.fromlist takes texts and NodeSets");
    }
  }
  // Text i of the list, without its '\n'.
  const auto textAt = [&](std::size_t i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : joined.size() - 1;
    return std::string_view(joined).substr(starts[i], end - starts[i]);
  };
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    // Any text that is not one word, or a failure (for its error, with the offset in its own
    // text), takes one Add a text.
    const auto add = [&](ns::GroupResolver* groups) -> std::optional<Error> {
      const ns::ParseOptions options{.groups = groups};
      if (words) {
        ns::SetBuilder builder(options);
        if (!builder.AddWords(joined)) {
          out->set = builder.Take();
          return std::nullopt;
        }
      }
      ns::SetBuilder builder(options);
      for (std::size_t i = 0; i < starts.size(); ++i) {
        if (std::optional<Error> failed = builder.Add(textAt(i))) return failed;
      }
      out->set = builder.Take();
      return std::nullopt;
    };
    err = grouped ? WithGroups(out->groups, add) : add(nullptr);
    for (const PyNodeSet* set : sets) {
      if (err) break;
      const Locks locks(nullptr, {&set->mutex});
      out->set.Update(set->set);
    }
  }
  RaiseIfNodeSetError(err);
  return out;
}

py::list NamesOf(const PyNodeSet& self) {
  std::vector<std::string> names;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    names = self.set.Names();
  }
  return py::cast(names);
}

template <typename Value>
std::vector<Value> Cut(const std::function<void(const std::function<void(Value)>&)>& cut) {
  std::vector<Value> parts;
  const py::gil_scoped_release release;
  cut([&parts](Value part) { parts.push_back(std::move(part)); });
  return parts;
}

// The parts of a set, each a set that folds (and resolves) as `self`.
template <typename Self, typename Value>
py::list Siblings(const Self& self, std::vector<Value> parts) {
  py::list out;
  for (Value& part : parts) out.append(py::cast(self.Sibling(std::move(part))));
  return out;
}

// The options of regroup() and groups().
ns::RegroupOptions RegroupOptionsOf(const std::optional<std::string>& source, bool overlap,
                                    bool noprefix, const PyNodeSet& self) {
  return ns::RegroupOptions{.source = source ? std::string_view(*source) : std::string_view(),
                            .overlap = overlap,
                            .noprefix = noprefix,
                            .fold = ns::FoldOptions{self.autostep, std::nullopt}};
}

// `autostep` is ClusterShell's argument, which reads the groups with it and so changes nothing of
// the text; taken so that its arguments keep their places.
std::string Regroup(const PyNodeSet& self, const std::optional<std::string>& source,
                    const py::object& /*autostep*/, bool overlap, bool noprefix) {
  std::string out;
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    if (self.groups.none) return self.Folded();
    err = WithGroups(self.groups, [&](ns::GroupResolver* groups) {
      return ns::Regroup(self.set, *groups, out, RegroupOptionsOf(source, overlap, noprefix, self));
    });
  }
  RaiseIfNodeSetError(err);
  return out;
}

py::dict GroupsOfSet(const PyNodeSet& self, const std::optional<std::string>& source,
                     bool noprefix) {
  std::vector<ns::GroupOfSet> found;
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    if (!self.groups.none) {
      err = WithGroups(self.groups, [&](ns::GroupResolver* groups) {
        return ns::GroupsOf(self.set, *groups, found,
                            RegroupOptionsOf(source, false, noprefix, self));
      });
    }
  }
  RaiseIfNodeSetError(err);
  py::dict out;
  for (ns::GroupOfSet& group : found) {
    out[py::str(group.name)] =
        py::make_tuple(py::cast(self.Sibling(std::move(group.nodes))),
                       py::cast(self.Sibling(std::move(group.intersection))));
  }
  return out;
}

// The places an index or a slice selects of a set of `count`, and whether it is one index.
std::pair<std::vector<ns::Places>, bool> Selected(const py::object& index, std::uint64_t count,
                                                  const char* type) {
  if (py::isinstance<py::slice>(index)) return {PlacesOf(index.cast<py::slice>(), count), false};
  if (!py::isinstance<py::int_>(index)) {
    throw py::type_error(std::string(type) + " indices must be integers");
  }
  // An index past 64 bits is past the end.
  const Py_ssize_t at = PyNumber_AsSsize_t(index.ptr(), PyExc_IndexError);
  if (at == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return {{ns::Places{PlaceOf(at, count), 1}}, true};
}

py::object ItemOf(const PyNodeSet& self, const py::object& index) {
  std::uint64_t count = 0;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    count = self.set.Count();
  }
  const auto [places, single] = Selected(index, count, "NodeSet");
  std::unique_ptr<PyNodeSet> out;
  std::vector<std::string> names;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    out = self.Sibling(ns::Select(self.set, places));
    if (single) names = out->set.Names();
  }
  if (!single) return py::cast(std::move(out));
  // The set changed in between.
  if (names.empty()) throw py::index_error("index out of range");
  return py::str(names.front());
}

// What NodeSet and RangeSet share, over a `Self` whose `set` is its value and whose `Sibling`
// makes a result; for which `OperandOf(self, object)` reads a named method's operand, and
// `ContiguousStep(self)` gives the autostep contiguous() cuts by.

// `a op b` as a new set, folding (and resolving) as `a`.
template <typename Self>
std::unique_ptr<Self> Applied(const Self& a, const Self& b, Op op) {
  const py::gil_scoped_release release;
  const Locks locks(nullptr, {&a.mutex, &b.mutex});
  auto value = a.set;
  value.Apply(op, b.set);
  return a.Sibling(std::move(value));
}

// `self op= other`, in place.
template <typename Self>
void ApplyInPlace(Self& self, const Self& other, Op op) {
  const py::gil_scoped_release release;
  const Locks locks(&self.mutex, {&other.mutex});
  if (&self == &other) {
    auto copy = other.set;
    self.set.Apply(op, std::move(copy));
  } else {
    self.set.Apply(op, other.set);
  }
}

// `self op= other`, for an operand already read.
template <typename Self>
void ApplyValue(Self& self, decltype(Self::set) other, Op op) {
  const py::gil_scoped_release release;
  const Locks locks(&self.mutex, {});
  self.set.Apply(op, std::move(other));
}

// `self op other` as a new set, for an operand already read.
template <typename Self>
std::unique_ptr<Self> AppliedValue(const Self& self, const decltype(Self::set)& other, Op op) {
  const py::gil_scoped_release release;
  const Locks locks(nullptr, {&self.mutex});
  auto value = self.set;
  value.Apply(op, other);
  return self.Sibling(std::move(value));
}

// The operators take sets of their own class only: any other operand (a text too, as
// ClusterShell's) gives NotImplemented, so that Python tries its reflected method, then raises
// TypeError. The named methods take whatever OperandOf reads.
template <typename Self>
void BindOperations(py::class_<Self>& cls) {
  struct Named {
    const char* op;
    const char* inPlace;
    const char* method;
    const char* update;
    Op value;
  };
  static constexpr std::array<Named, 4> kOperations{
      Named{"__or__", "__ior__", "union", "update", Op::kUnion},
      Named{"__and__", "__iand__", "intersection", "intersection_update", Op::kIntersection},
      Named{"__sub__", "__isub__", "difference", "difference_update", Op::kDifference},
      Named{"__xor__", "__ixor__", "symmetric_difference", "symmetric_difference_update",
            Op::kSymmetricDifference}};
  for (const Named& named : kOperations) {
    const Op op = named.value;
    cls.def(
        named.op, [op](const Self& a, const Self& b) { return Applied(a, b, op); },
        py::is_operator());
    cls.def(
        named.inPlace,
        [op](const py::object& self, const Self& other) {
          ApplyInPlace(self.cast<Self&>(), other, op);
          return self;  // with the GIL, which its reference count needs
        },
        py::is_operator());
    cls.def(named.method, [op](const Self& self, const py::object& other) {
      return AppliedValue(self, OperandOf(self, other), op);
    });
    cls.def(named.update, [op](Self& self, const py::object& other) {
      ApplyValue(self, OperandOf(self, other), op);
    });
  }
}

// The methods NodeSet and RangeSet share: str() is the fold, repr() names the class, len(),
// ==, copy(), the autostep folding takes, split() and contiguous(), and the operations; each under
// the set's own lock, the GIL released.
template <typename Self>
void BindValueMethods(py::class_<Self>& cls, const char* name) {
  using Value = decltype(Self::set);
  const std::string kind = name;
  // autostep, and get_autostep/set_autostep, ClusterShell's older accessors of it.
  const auto getAutostep = [](const Self& self) {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    return self.autostep;
  };
  const auto setAutostep = [](Self& self, std::optional<std::int64_t> value) {
    const py::gil_scoped_release release;
    const Locks locks(&self.mutex, {});
    self.autostep = value;
  };
  cls.def("__str__",
          [](const Self& self) {
            const py::gil_scoped_release release;
            const Locks locks(nullptr, {&self.mutex});
            return self.Folded();
          })
      .def("__repr__",
           [kind](const Self& self) {
             std::string text;
             {
               const py::gil_scoped_release release;
               const Locks locks(nullptr, {&self.mutex});
               text = self.Folded();
             }
             return kind + "(" + std::string(py::repr(py::str(text))) + ")";
           })
      .def("__len__",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return self.set.Count();
           })
      .def(
          "__eq__",
          [](const Self& a, const Self& b) {
            const py::gil_scoped_release release;
            const Locks locks(nullptr, {&a.mutex, &b.mutex});
            return a.set == b.set;
          },
          py::is_operator())
      .def("copy",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return self.Sibling(self.set);
           })
      .def("__copy__",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return self.Sibling(self.set);
           })
      .def_property("autostep", getAutostep, setAutostep)
      .def("get_autostep", getAutostep)
      .def("set_autostep", setAutostep, py::arg("val"))
      .def("clear",
           [](Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(&self.mutex, {});
             self.set = Value{};
           })
      .def(
          "updaten",
          [](Self& self, const py::iterable& others) {
            // Every operand read first, so that a failure leaves the set as it was.
            std::vector<Value> operands;
            for (const py::handle other : others) operands.push_back(OperandOf(self, other));
            const py::gil_scoped_release release;
            const Locks locks(&self.mutex, {});
            for (Value& operand : operands) self.set.Apply(Op::kUnion, std::move(operand));
          },
          py::arg("others"))
      .def(
          "split",
          [](const Self& self, std::int64_t parts) {
            if (parts < 1) throw py::value_error("split needs at least one part");
            std::vector<Value> cut = Cut<Value>([&](const auto& part) {
              const Locks locks(nullptr, {&self.mutex});
              ns::Split(self.set, static_cast<std::uint64_t>(parts), part);
            });
            return Siblings(self, std::move(cut));
          },
          py::arg("nbr"))
      .def("contiguous", [](const Self& self) {
        bool whole = true;
        std::vector<Value> cut = Cut<Value>([&](const auto& part) {
          const Locks locks(nullptr, {&self.mutex});
          whole = ns::Contiguous(self.set, ContiguousStep(self), part);
        });
        // As ClusterShell fails at a part whose number ends at -1.
        if (!whole) throw py::value_error("Invalid range upper limit (0)");
        return Siblings(self, std::move(cut));
      });
  BindOperations(cls);
}

// NodeSet.remove: the names of `other` taken from the set, all or none: KeyError, naming the
// first name absent, when one is not in it.
void RemoveNames(PyNodeSet& self, const py::object& other) {
  const ns::NodeSet part = OperandOf(self, other);
  std::optional<std::string> absent;
  {
    const py::gil_scoped_release release;
    const Locks locks(&self.mutex, {});
    const ns::NodeSet missing = part.Difference(self.set);
    if (missing.empty()) {
      self.set.Apply(Op::kDifference, part);
    } else {
      const ns::Places first{0, 1};
      absent = ns::Select(missing, std::span<const ns::Places>(&first, 1)).Fold();
    }
  }
  if (absent) throw py::key_error(*absent);
}

constexpr nodepart::errors::Sentinel kNoResolver{"group resolver is not defined"};

// NodeSet.fromall: every node of the group source (the default one without `source`), as "@*"
// reads them, through the resolver `resolver` chooses.
std::unique_ptr<PyNodeSet> FromAll(const std::optional<std::string>& source,
                                   std::optional<std::int64_t> autostep,
                                   const py::object& resolver) {
  auto out = std::make_unique<PyNodeSet>();
  out->groups = ChoiceOf(resolver);
  out->autostep = autostep;
  if (out->groups.none) Raise("NodeSetExternalError", kNoResolver);
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    err = WithGroups(out->groups, [&](ns::GroupResolver* groups) {
      return groups->AllNodes(source.value_or(std::string()), out->set);
    });
  }
  RaiseIfNodeSetError(err);
  return out;
}

// The state a NodeSet is pickled as: its canonical fold (a few bytes for a million names, and read
// back as the same set), its autostep and its fold axes. As ClusterShell's, a set read back
// resolves no groups: a resolver is not sent.
py::tuple NodeSetState(const PyNodeSet& self) {
  std::string text;
  bool readsBack = false;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    text = self.set.Fold();
    // A fold that reads back as another set is no state: a name whose one negative number is
    // written without brackets ("n-5", as nodeset writes n[-5]) reads back as another name.
    ns::NodeSet back;
    readsBack = !ns::Parse(text, back, ns::ParseOptions{.limit = UINT64_MAX, .groups = nullptr}) &&
                back == self.set;
  }
  if (!readsBack) {
    throw py::value_error("this NodeSet's fold does not read back as the same set: " + text);
  }
  return py::make_tuple(text, self.autostep, self.axes);
}

std::unique_ptr<PyNodeSet> NodeSetOfState(const py::tuple& state) {
  if (state.size() != 3) throw py::value_error("not the state of a NodeSet");
  auto out = std::make_unique<PyNodeSet>();
  out->groups = GroupsChoice{nullptr, true};
  out->autostep = state[1].cast<std::optional<std::int64_t>>();
  out->axes = state[2].cast<std::optional<std::vector<std::int64_t>>>();
  const auto text = state[0].cast<std::string>();
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    // A set made by operations may hold more names than one expression may denote.
    err = ns::Parse(text, out->set, ns::ParseOptions{.limit = UINT64_MAX, .groups = nullptr});
  }
  RaiseIfNodeSetError(err);
  return out;
}

void BindNodeSet(py::module_& m) {
  using Self = PyNodeSet;
  py::class_<Self> cls(m, "NodeSet",
                       "A set of node names in hostlist notation, as ClusterShell's NodeSet.");
  BindValueMethods(cls, "NodeSet");
  // `other in self`, as self.issuperset(other).
  const auto contains = [](const Self& self, const py::object& other) {
    const ns::NodeSet part = OperandOf(self, other);
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    return Within(part, self.set);
  };
  cls.def(py::init(&MakeNodeSet), py::arg("nodes") = py::none(), py::arg("autostep") = py::none(),
          py::arg("resolver") = py::none(), py::arg("fold_axis") = py::none())
      .def_static("fromlist", &FromList, py::arg("nodelist"), py::arg("autostep") = py::none(),
                  py::arg("resolver") = py::none())
      .def("__bool__",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return !self.set.empty();
           })
      .def_static("fromall", &FromAll, py::arg("groupsource") = py::none(),
                  py::arg("autostep") = py::none(), py::arg("resolver") = py::none())
      .def("__iter__", [](const Self& self) { return py::iter(NamesOf(self)); })
      .def("striter", [](const Self& self) { return py::iter(NamesOf(self)); })
      .def("nsiter",
           [](const Self& self) {
             std::vector<ns::NodeSet> names = Cut<ns::NodeSet>([&](const auto& part) {
               const Locks locks(nullptr, {&self.mutex});
               ns::Split(self.set, std::max<std::uint64_t>(self.set.Count(), 1), part);
             });
             return py::iter(Siblings(self, std::move(names)));
           })
      .def(
          "add",
          [](Self& self, const py::object& other) {
            ApplyValue(self, OperandOf(self, other), Op::kUnion);
          },
          py::arg("other"))
      .def("remove", &RemoveNames, py::arg("elem"))
      .def(py::pickle(&NodeSetState, &NodeSetOfState))
      .def("__contains__", contains)
      .def("issubset",
           [](const Self& self, const py::object& other) {
             const ns::NodeSet whole = OperandOf(self, other);
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return Within(self.set, whole);
           })
      .def("issuperset", contains)
      .def("__getitem__", &ItemOf)
      .def("regroup", &Regroup, py::arg("groupsource") = py::none(),
           py::arg("autostep") = py::none(), py::arg("overlap") = false,
           py::arg("noprefix") = false)
      .def("groups", &GroupsOfSet, py::arg("groupsource") = py::none(),
           py::arg("noprefix") = false);
}

// --- RangeSet ----------------------------------------------------------------------------------

struct PyRangeSet {
  ns::NumberSet set;
  std::optional<std::int64_t> autostep;
  mutable std::shared_mutex mutex;

  [[nodiscard]] std::unique_ptr<PyRangeSet> Sibling(ns::NumberSet value) const {
    auto out = std::make_unique<PyRangeSet>();
    out->set = std::move(value);
    out->autostep = autostep;
    return out;
  }

  [[nodiscard]] std::string Folded() const {
    std::string out;
    ns::AppendFold(out, set, autostep);
    return out;
  }
};

void RaiseIfRangeSetError(const std::optional<Error>& err) {
  if (err) Raise("RangeSetParseError", *err);
}

ns::NumberSet ParseRanges(const std::string& text) {
  ns::NumberSet out;
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    err = ns::ParseNumbers(text, out);
  }
  RaiseIfRangeSetError(err);
  return out;
}

// The numbers an argument names: a RangeSet's own, a RangeSet text, or the numbers (or their
// texts) of an iterable, joined with ',' as ClusterShell joins them.
ns::NumberSet NumbersOf(const py::handle& other) {
  if (py::isinstance<PyRangeSet>(other)) {
    const auto& that = other.cast<const PyRangeSet&>();
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&that.mutex});
    return that.set;
  }
  if (py::isinstance<py::str>(other)) return ParseRanges(other.cast<std::string>());
  if (!py::isinstance<py::iterable>(other)) throw py::type_error("a RangeSet, a str or numbers");
  std::string joined;
  for (const py::handle item : other.cast<py::iterable>()) {
    if (!joined.empty()) joined += ',';
    joined += py::str(item).cast<std::string>();
  }
  return ParseRanges(joined);
}

// None: a RangeSet's contiguous() cuts at every gap, whatever its autostep.
std::optional<std::int64_t> ContiguousStep(const PyRangeSet& /*self*/) { return std::nullopt; }

// The operand of a named method, as NodeSet's OperandOf: a RangeSet reads no groups.
ns::NumberSet OperandOf(const PyRangeSet& /*self*/, const py::handle& other) {
  return NumbersOf(other);
}

std::unique_ptr<PyRangeSet> MakeRangeSet(const py::object& pattern,
                                         std::optional<std::int64_t> autostep) {
  auto out = std::make_unique<PyRangeSet>();
  out->autostep = autostep;
  if (!pattern.is_none()) out->set = NumbersOf(pattern);
  return out;
}

std::vector<std::string> NumberTexts(const PyRangeSet& self) {
  std::vector<std::string> texts;
  const py::gil_scoped_release release;
  const Locks locks(nullptr, {&self.mutex});
  ns::ForEachNumber(self.set, [&texts](std::string_view text) { texts.emplace_back(text); });
  return texts;
}

py::object RangeItemOf(const PyRangeSet& self, const py::object& index) {
  std::uint64_t count = 0;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    count = self.set.Count();
  }
  const auto [places, single] = Selected(index, count, "RangeSet");
  std::unique_ptr<PyRangeSet> out;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    out = self.Sibling(ns::Select(self.set, places));
  }
  if (!single) return py::cast(std::move(out));
  std::vector<std::string> texts = NumberTexts(*out);
  if (texts.empty()) throw py::index_error("index out of range");
  return py::str(texts.front());
}

bool Within(const ns::NumberSet& part, const ns::NumberSet& whole) {
  ns::NumberSet rest = part;
  rest.Apply(Op::kDifference, whole);
  return rest.Count() == 0;
}

// The set of the one number `text` writes, when it writes one as it is written ("05", "-3"): an
// element of ClusterShell's RangeSet, which holds the numbers' texts.
std::optional<ns::NumberSet> WrittenNumber(const std::string& text) {
  ns::NumberSet part;
  std::vector<std::string> written;
  {
    const py::gil_scoped_release release;
    if (ns::ParseNumbers(text, part) || part.Count() != 1) return std::nullopt;
    ns::ForEachNumber(part, [&](std::string_view n) { written.emplace_back(n); });
  }
  if (written.size() != 1 || written.front() != text) return std::nullopt;
  return part;
}

// Raises AssertionError, as ClusterShell's RangeSet.add_range asserts its arguments.
[[noreturn]] void RaiseAssertion(const Error& err) {
  PyErr_SetString(PyExc_AssertionError, std::string(err.text()).c_str());
  throw py::error_already_set();
}

// The numbers of RangeSet.add_range(start, stop, step, pad).
ns::NumberSet RangeOf(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t pad) {
  ns::NumberSet out;
  if (pad < 0) RaiseAssertion(Error(ns::ErrBadNumbers, "bad range set: negative padding"));
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    err = ns::AddRange(out, start, stop, step, static_cast<std::uint64_t>(pad));
  }
  if (err) RaiseAssertion(*err);
  return out;
}

// The number an element of add, remove and discard names, as ClusterShell's: a text as written,
// or an integer (int() of the element) written with `pad` digits at least; and its text. No
// number for a text that is not one number, or an integer the set cannot hold.
struct Element {
  std::string text;
  std::optional<ns::NumberSet> number;
};

Element ElementOf(const py::handle& element, std::int64_t pad) {
  if (py::isinstance<py::str>(element)) {
    auto text = element.cast<std::string>();
    std::optional<ns::NumberSet> number = WrittenNumber(text);
    return {std::move(text), std::move(number)};
  }
  const py::int_ integer(py::reinterpret_borrow<py::object>(element));  // int(): its errors
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  Element out{std::string(py::str(static_cast<const py::handle&>(integer))), std::nullopt};
  if (overflow != 0 || pad < 0 || value == INT64_MAX) return out;
  ns::NumberSet number;
  std::vector<std::string> written;
  {
    const py::gil_scoped_release release;
    if (ns::AddRange(number, value, value + 1, 1, static_cast<std::uint64_t>(pad))) return out;
    ns::ForEachNumber(number, [&](std::string_view n) { written.emplace_back(n); });
  }
  out.text = written.front();
  out.number = std::move(number);
  return out;
}

// RangeSet.add, remove and discard: `element` added, or taken away (KeyError when `strict` and
// it is not in the set).
void AddElement(PyRangeSet& self, const py::object& element, std::int64_t pad) {
  Element e = ElementOf(element, pad);
  if (!e.number) {
    Raise("RangeSetParseError",
          Error(ns::ErrBadNumbers, "bad range set: not one number: \"" + e.text + "\""));
  }
  ApplyValue(self, std::move(*e.number), Op::kUnion);
}

void RemoveElement(PyRangeSet& self, const py::object& element, std::int64_t pad, bool strict) {
  Element e = ElementOf(element, pad);
  bool absent = !e.number;
  if (e.number) {
    const py::gil_scoped_release release;
    const Locks locks(&self.mutex, {});
    absent = !Within(*e.number, self.set);
    if (!absent) self.set.Apply(Op::kDifference, *e.number);
  }
  if (absent && strict) throw py::key_error(e.text);
}

// Whether `other` is a set ClusterShell's RangeSet compares with (Python's set or frozenset, of
// whose elements the texts of the numbers are compared with), else TypeError.
void CheckSet(const py::handle& other) {
  if (!py::isinstance<PyRangeSet>(other) && PyAnySet_Check(other.ptr()) == 0) {
    throw py::type_error("Binary operation only permitted between sets");
  }
}

// Whether each element of `items` is a text of one number of `self` (any: whether one is).
bool ElementsIn(const PyRangeSet& self, const py::iterable& items, bool any) {
  for (const py::handle item : items) {
    std::optional<ns::NumberSet> number;
    if (py::isinstance<py::str>(item)) number = WrittenNumber(item.cast<std::string>());
    bool in = false;
    if (number) {
      const py::gil_scoped_release release;
      const Locks locks(nullptr, {&self.mutex});
      in = Within(*number, self.set);
    }
    if (in == any) return any;
  }
  return !any;
}

bool RangeSubset(const PyRangeSet& self, const py::object& other) {
  CheckSet(other);
  if (!py::isinstance<PyRangeSet>(other)) {
    const auto whole = py::reinterpret_borrow<py::set>(other);
    const std::vector<std::string> texts = NumberTexts(self);
    return texts.size() <= whole.size() &&
           std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return whole.contains(py::str(t)); });
  }
  const auto& that = other.cast<const PyRangeSet&>();
  const py::gil_scoped_release release;
  const Locks locks(nullptr, {&self.mutex, &that.mutex});
  return Within(self.set, that.set);
}

bool RangeSuperset(const PyRangeSet& self, const py::object& other) {
  CheckSet(other);
  if (!py::isinstance<PyRangeSet>(other)) return ElementsIn(self, other, false);
  const auto& that = other.cast<const PyRangeSet&>();
  const py::gil_scoped_release release;
  const Locks locks(nullptr, {&self.mutex, &that.mutex});
  return Within(that.set, self.set);
}

// RangeSet.slices(): ClusterShell's slices of the fold, the step of the last one None when it is
// one number that begins a run of its own: the only number, or one whose padding breaks the run
// before it (after a padded number, one of another width; after an unpadded one, a padded one).
py::list SlicesOf(const PyRangeSet& self) {
  std::vector<ns::NumberSlice> parts;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    parts = ns::FoldSlices(self.set, self.autostep);
  }
  const auto width = [](const ns::NumberSlice& part) {
    return part.pad > 0 ? part.pad : std::to_string(part.lo).size();
  };
  const auto breaks = [&](const ns::NumberSlice& before, const ns::NumberSlice& part) {
    return before.pad > 0 ? width(part) != before.pad : part.pad > 0;
  };
  const py::object slice = py::module_::import("builtins").attr("slice");
  py::list out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ns::NumberSlice& part = parts[i];
    const bool alone =
        part.lo == part.hi && i + 1 == parts.size() && (i == 0 || breaks(parts[i - 1], part));
    out.append(slice(part.lo, part.hi + 1, alone ? py::object(py::none()) : py::int_(part.step)));
  }
  return out;
}

// The state a RangeSet is pickled as: its fold, read back as the same set, and its autostep.
py::tuple RangeSetState(const PyRangeSet& self) {
  std::string text;
  {
    const py::gil_scoped_release release;
    const Locks locks(nullptr, {&self.mutex});
    ns::AppendFold(text, self.set, std::nullopt);
  }
  return py::make_tuple(text, self.autostep);
}

std::unique_ptr<PyRangeSet> RangeSetOfState(const py::tuple& state) {
  if (state.size() != 2) throw py::value_error("not the state of a RangeSet");
  auto out = std::make_unique<PyRangeSet>();
  out->autostep = state[1].cast<std::optional<std::int64_t>>();
  const auto text = state[0].cast<std::string>();
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    if (!text.empty()) err = ns::ParseNumbers(text, out->set, UINT64_MAX);
  }
  RaiseIfRangeSetError(err);
  return out;
}

// ClusterShell's RangeSet is a Python set of the numbers' texts: with a set or a frozenset on the
// left, | & - ^ give what Python's set gives with those texts; any other operand NotImplemented.
void BindReflected(py::class_<PyRangeSet>& cls) {
  struct Reflected {
    const char* name;
    PyObject* (*apply)(PyObject*, PyObject*);
  };
  static constexpr std::array<Reflected, 4> kReflected{
      Reflected{"__ror__", PyNumber_Or}, Reflected{"__rand__", PyNumber_And},
      Reflected{"__rsub__", PyNumber_Subtract}, Reflected{"__rxor__", PyNumber_Xor}};
  for (const Reflected& r : kReflected) {
    cls.def(
        r.name,
        [apply = r.apply](const PyRangeSet& self, const py::object& other) -> py::object {
          if (PyAnySet_Check(other.ptr()) == 0)
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
          py::set texts;
          for (const std::string& text : NumberTexts(self)) texts.add(py::str(text));
          PyObject* result = apply(other.ptr(), texts.ptr());
          if (result == nullptr) throw py::error_already_set();
          return py::reinterpret_steal<py::object>(result);
        },
        py::is_operator());
  }
}

void BindRangeSet(py::module_& m) {
  using Self = PyRangeSet;
  py::class_<Self> cls(m, "RangeSet", "A set of integers, as ClusterShell's RangeSet.");
  BindValueMethods(cls, "RangeSet");
  BindReflected(cls);
  cls.def(py::init(&MakeRangeSet), py::arg("pattern") = py::none(),
          py::arg("autostep") = py::none())
      .def_static(
          "fromlist",
          [](const py::iterable& items, std::optional<std::int64_t> autostep) {
            auto out = std::make_unique<Self>();
            out->autostep = autostep;
            for (const py::handle item : items) {
              const ns::NumberSet numbers = NumbersOf(item);
              out->set.Apply(Op::kUnion, numbers);
            }
            return out;
          },
          py::arg("rnglist"), py::arg("autostep") = py::none())
      .def("__bool__",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return self.set.Count() != 0;
           })
      .def_static(
          "fromone",
          [](const py::object& index, std::int64_t pad, std::optional<std::int64_t> autostep) {
            auto out = std::make_unique<Self>();
            out->autostep = autostep;
            if (!py::isinstance<py::slice>(index)) {
              AddElement(*out, index, pad);
              return out;
            }
            // As ClusterShell's: a slice without a stop (or one of 0) is refused, a start and a
            // step taken as 0 and 1 when absent (or 0).
            const py::object stop = index.attr("stop");
            if (!py::bool_(stop)) {
              throw py::value_error("Invalid range upper limit (" +
                                    py::str(stop).cast<std::string>() + ")");
            }
            const py::object start = index.attr("start");
            const py::object step = index.attr("step");
            out->set = RangeOf(py::bool_(start) ? start.cast<std::int64_t>() : 0,
                               stop.cast<std::int64_t>(),
                               py::bool_(step) ? step.cast<std::int64_t>() : 1, pad);
            return out;
          },
          py::arg("index"), py::arg("pad") = 0, py::arg("autostep") = py::none())
      .def(py::pickle(&RangeSetState, &RangeSetOfState))
      .def("dim",
           [](const Self& self) {
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return self.set.Count() != 0 ? 1 : 0;
           })
      .def(
          "add",
          [](Self& self, const py::object& element, std::int64_t pad) {
            AddElement(self, element, pad);
          },
          py::arg("element"), py::arg("pad") = 0)
      .def(
          "remove",
          [](Self& self, const py::object& element, std::int64_t pad) {
            RemoveElement(self, element, pad, true);
          },
          py::arg("element"), py::arg("pad") = 0)
      .def(
          "discard",
          [](Self& self, const py::object& element, std::int64_t pad) {
            RemoveElement(self, element, pad, false);
          },
          py::arg("element"), py::arg("pad") = 0)
      .def("pop",
           [](Self& self) {
             std::optional<std::string> text;
             {
               const py::gil_scoped_release release;
               const Locks locks(&self.mutex, {});
               const ns::Places first{0, 1};
               const ns::NumberSet one =
                   ns::Select(self.set, std::span<const ns::Places>(&first, 1));
               ns::ForEachNumber(one, [&](std::string_view n) { text = std::string(n); });
               self.set.Apply(Op::kDifference, one);
             }
             if (!text) throw py::key_error("pop from an empty set");
             return *text;
           })
      .def(
          "add_range",
          [](Self& self, std::int64_t start, std::int64_t stop, std::int64_t step,
             std::int64_t pad) { ApplyValue(self, RangeOf(start, stop, step, pad), Op::kUnion); },
          py::arg("start"), py::arg("stop"), py::arg("step") = 1, py::arg("pad") = 0)
      .def(
          "union_update",
          [](Self& self, const py::object& other) {
            ApplyValue(self, OperandOf(self, other), Op::kUnion);
          },
          py::arg("other"))
      .def("issubset", &RangeSubset, py::arg("other"))
      .def("issuperset", &RangeSuperset, py::arg("other"))
      .def(
          "isdisjoint",
          [](const Self& self, const py::object& other) {
            if (!py::isinstance<Self>(other)) {
              if (!py::isinstance<py::iterable>(other)) throw py::type_error("an iterable");
              return !ElementsIn(self, other, true);
            }
            const auto& that = other.cast<const Self&>();
            const py::gil_scoped_release release;
            const Locks locks(nullptr, {&self.mutex, &that.mutex});
            ns::NumberSet common = self.set;
            common.Apply(Op::kIntersection, that.set);
            return common.Count() == 0;
          },
          py::arg("other"))
      .def("slices", [](const Self& self) { return py::iter(SlicesOf(self)); })
      .def("__iter__", [](const Self& self) { return py::iter(py::cast(NumberTexts(self))); })
      .def("striter", [](const Self& self) { return py::iter(py::cast(NumberTexts(self))); })
      .def("intiter",
           [](const Self& self) {
             std::vector<std::int64_t> numbers;
             {
               const py::gil_scoped_release release;
               const Locks locks(nullptr, {&self.mutex});
               numbers = ns::Integers(self.set);
             }
             return py::iter(py::cast(numbers));
           })
      .def("__contains__",
           [](const Self& self, const py::object& element) {
             // An element is a RangeSet (a subset), or one number as written: 5 and "5" are
             // in "1-9", "05" is not.
             ns::NumberSet part;
             if (py::isinstance<Self>(element)) {
               part = NumbersOf(element);
             } else {
               std::optional<ns::NumberSet> number =
                   WrittenNumber(py::str(element).cast<std::string>());
               if (!number) return false;
               part = std::move(*number);
             }
             const py::gil_scoped_release release;
             const Locks locks(nullptr, {&self.mutex});
             return Within(part, self.set);
           })
      .def("__getitem__", &RangeItemOf)
      .def_property_readonly("padding", [](const Self& self) -> std::optional<std::size_t> {
        // ClusterShell's: the length of the last zero-padded number.
        std::optional<std::size_t> padding;
        for (const std::string& n : NumberTexts(self)) {
          if (n.size() > 1 && n.front() == '0') padding = n.size();
        }
        return padding;
      });
}

}  // namespace

PYBIND11_MODULE(nodepart, m) {
  m.doc() =
      "Node sets and range sets in hostlist notation, as ClusterShell's NodeSet and "
      "RangeSet, and the partition manager and its groups, over nodepart's library.";
  const py::object exception = py::module_::import("builtins").attr("Exception");
  const py::object valueError = py::module_::import("builtins").attr("ValueError");
  AddException(m, "NodeSetError", py::make_tuple(exception), "A node set's failure.");
  AddException(m, "NodeSetParseError", py::make_tuple(m.attr("NodeSetError"), valueError),
               "A text that is not a node set; `offset` is where, `cause` what.");
  AddException(m, "NodeSetExternalError", py::make_tuple(m.attr("NodeSetError")),
               "A failure of the node groups: their configuration or a query.");
  AddException(m, "RangeSetParseError", py::make_tuple(valueError),
               "A text that is not a range set; `cause` says what is wrong.");
  m.attr("RESOLVER_NOGROUP") = kResolverNoGroup;

  py::class_<Resolver, std::shared_ptr<Resolver>>(
      m, "GroupResolver",
      "The node groups of groups.conf, read once: from the file given, or from the places "
      "nodepart-nodeset reads.")
      .def(py::init(&MakeResolver), py::arg("groupsconf") = py::none())
      .def("sources", [](Resolver& self) {
        const py::gil_scoped_release release;
        const std::lock_guard lock(self.mutex);
        return self.groups.Sources();
      });

  BindNodeSet(m);
  BindRangeSet(m);
  nodepart::python::BindManager(m);
#ifdef NODEPART_PYTHON_READER
  nodepart::python::BindReader(m);
#endif
}
