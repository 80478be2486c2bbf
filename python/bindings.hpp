// SPDX-License-Identifier: MIT
// What the source files of the Python module share: the module's name, its exception classes'
// maker and raiser, the group resolver's object, and each file's binds. Called with the GIL held.
#ifndef NODEPART_PYTHON_BINDINGS_HPP_
#define NODEPART_PYTHON_BINDINGS_HPP_

#include <nodepart/errors/error.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/partitions/indexed_manager.hpp>

#include <pybind11/pybind11.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nodepart::python {

namespace py = pybind11;

inline constexpr const char* kModule = "nodepart";

// Adds to `m` an exception class made in Python, so that it may have several bases.
void AddException(py::module_& m, const char* name, const py::tuple& bases, const char* doc);

// Raises the module's exception `type` for `err`: its text the library's, and as attributes
// `text`, `offset` (None without one), `cause` (the text of `cause`, else of the error's own
// cause; None without one) and, when given, `member`.
[[noreturn]] void Raise(const char* type, const errors::Error& err,
                        const errors::Sentinel* cause = nullptr,
                        std::optional<std::string_view> member = std::nullopt);

// nodepart.GroupResolver: group sources loaded once; a resolver answers one question at a time,
// under its lock.
struct Resolver {
  std::mutex mutex;
  nodesets::GroupResolver groups;
};

// Adds Manager, Partition, Group and the manager's exceptions to `m`.
void BindManager(py::module_& m);

// A nodepart.Manager that owns `manager`, moved in.
py::object WrapManager(partitions::IndexedManager<std::string>&& manager);

// Adds read_partitions, Configuration, Finding and SourceError to `m`: after BindManager.
void BindReader(py::module_& m);

}  // namespace nodepart::python

#endif  // NODEPART_PYTHON_BINDINGS_HPP_
