// SPDX-License-Identifier: MIT
// What the source files of the Python module share: the module's name, its exception classes'
// maker, and the partition manager's bindings (manager_bindings.cpp). Called with the GIL held.
#ifndef NODEPART_PYTHON_BINDINGS_HPP_
#define NODEPART_PYTHON_BINDINGS_HPP_

#include <nodepart/partitions/indexed_manager.hpp>

#include <pybind11/pybind11.h>

#include <string>

namespace nodepart::python {

namespace py = pybind11;

inline constexpr const char* kModule = "nodepart";

// Adds to `m` an exception class made in Python, so that it may have several bases.
void AddException(py::module_& m, const char* name, const py::tuple& bases, const char* doc);

// Adds Manager, Partition, Group and the manager's exceptions to `m`.
void BindManager(py::module_& m);

// A nodepart.Manager that owns `manager`, moved in.
py::object WrapManager(partitions::IndexedManager<std::string>&& manager);

}  // namespace nodepart::python

#endif  // NODEPART_PYTHON_BINDINGS_HPP_
