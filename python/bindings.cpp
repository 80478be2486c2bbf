// SPDX-License-Identifier: MIT
// The helpers bindings.hpp declares that are not a module part of their own.
#include "bindings.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace nodepart::python {

void AddException(py::module_& m, const char* name, const py::tuple& bases, const char* doc) {
  const py::object type = py::module_::import("builtins").attr("type");
  py::dict attributes;
  attributes["__doc__"] = doc;
  attributes["__module__"] = kModule;
  m.attr(name) = type(name, bases, attributes);
}

void Raise(const char* type, const errors::Error& err, const errors::Sentinel* cause,
           std::optional<std::string_view> member) {
  const py::object cls = py::module_::import(kModule).attr(type);
  const std::string text(err.text());
  const py::object exception = cls(text);
  if (cause == nullptr) cause = err.cause();
  exception.attr("text") = text;
  exception.attr("offset") = err.offset() ? py::cast(*err.offset()) : py::none();
  exception.attr("cause") = cause != nullptr ? py::cast(std::string(cause->text())) : py::none();
  if (member) exception.attr("member") = std::string(*member);
  PyErr_SetObject(cls.ptr(), exception.ptr());
  throw py::error_already_set();
}

}  // namespace nodepart::python
