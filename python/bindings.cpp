// SPDX-License-Identifier: MIT
// The helpers bindings.hpp declares that are not a module part of their own.
#include "bindings.hpp"

#include <pybind11/pybind11.h>

namespace nodepart::python {

void AddException(py::module_& m, const char* name, const py::tuple& bases, const char* doc) {
  const py::object type = py::module_::import("builtins").attr("type");
  py::dict attributes;
  attributes["__doc__"] = doc;
  attributes["__module__"] = kModule;
  m.attr(name) = type(name, bases, attributes);
}

}  // namespace nodepart::python
