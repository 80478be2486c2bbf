// SPDX-License-Identifier: MIT
// nodepart.read_partitions: slurm.conf and layout files read and checked as `nodepart-partitions
// check` reads and checks them (sources::CheckSources), and group files as its --groups reads
// them (groupconf::LoadGroupFiles), given to Python as a Manager, Finding objects and a
// GroupResolver. Bindings only: the reading and every check are the library's.
//
// Threads: the reading runs with the GIL released; a Configuration is immutable once made, and
// its manager and resolver are shared as their own classes say.
#include <nodepart/checks/finding.hpp>
#include <nodepart/checks/finding_line.hpp>
#include <nodepart/groupconf/groupconf.hpp>
#include <nodepart/groups/groups.hpp>
#include <nodepart/nodesets/group_resolver.hpp>
#include <nodepart/notation/notation.hpp>
#include <nodepart/sources/check_sources.hpp>
#include <nodepart/sources/sources.hpp>
#include <nodepart/text/place.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.hpp"

namespace nodepart::python {

namespace {

using errors::Error;

// What read_partitions gives: the layout's manager, the findings and the group files' resolver.
struct Configuration {
  py::object manager;
  py::list findings;
  std::shared_ptr<Resolver> groups;  // none without group files
};

// The partitions allowed to overlap: none (False), any (True) or those named.
checks::OverlapRule OverlapOf(const py::object& allow) {
  if (py::isinstance<py::bool_>(allow)) return {allow.cast<bool>(), {}};
  if (py::isinstance<py::str>(allow) || !py::isinstance<py::iterable>(allow)) {
    throw py::type_error("allow_overlap: True, False or a list of partition IDs");
  }
  std::vector<std::string> partitions;
  for (const py::handle id : allow) {
    if (!py::isinstance<py::str>(id)) {
      throw py::type_error("allow_overlap: True, False or a list of partition IDs");
    }
    partitions.push_back(id.cast<std::string>());
  }
  return {true, std::move(partitions)};
}

// A path (str, bytes or os.PathLike), or an iterable of paths; `what` names the argument in the
// TypeError for anything else.
std::vector<std::string> PathsOf(const py::object& paths, const char* what) {
  if (paths.is_none()) return {};
  const py::object fspath = py::module_::import("os").attr("fspath");
  const auto one = [&](const py::handle& path) {
    try {
      return fspath(path).cast<std::string>();
    } catch (const py::error_already_set&) {
      throw py::type_error(std::string(what) + ": a path or a list of paths");
    }
  };
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) ||
      py::hasattr(paths, "__fspath__")) {
    return {one(paths)};
  }
  if (!py::isinstance<py::iterable>(paths)) {
    throw py::type_error(std::string(what) + ": a path or a list of paths");
  }
  std::vector<std::string> out;
  for (const py::handle path : paths) out.push_back(one(path));
  return out;
}

Configuration ReadPartitions(const py::object& slurm, const py::object& layout,
                             const py::object& groups, const std::optional<std::string>& topology,
                             const py::object& allowOverlap) {
  std::vector<sources::Source> list;
  for (std::string& path : PathsOf(slurm, "slurm")) {
    list.push_back({sources::Source::Kind::kSlurm, std::move(path)});
  }
  for (std::string& path : PathsOf(layout, "layout")) {
    list.push_back({sources::Source::Kind::kLayout, std::move(path)});
  }
  const std::vector<std::string> groupFiles = PathsOf(groups, "groups");
  const sources::CheckOptions options{OverlapOf(allowOverlap), topology};
  auto checked = std::make_unique<sources::Checked>();
  std::shared_ptr<Resolver> resolver;
  if (!groupFiles.empty()) resolver = std::make_shared<Resolver>();
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    err = sources::CheckSources(list, options, *checked);
    if (!err && resolver) err = groupconf::LoadGroupFiles(groupFiles, resolver->groups);
  }
  if (err) Raise("SourceError", *err);
  Configuration configuration;
  for (checks::Finding& finding : checked->findings) {
    configuration.findings.append(py::cast(std::move(finding)));
  }
  configuration.manager = WrapManager(std::move(checked->layout.manager));
  configuration.groups = std::move(resolver);
  {
    // Freeing what the checks read is the rest of a large read.
    const py::gil_scoped_release release;
    checked.reset();
  }
  return configuration;
}

// The group `name` names, of the group files, as `nodepart-partitions resolve` finds it.
// Without group files, every name is of no group, as GroupNamed says of a resolver of none.
groups::Group Resolve(const Configuration& self, const std::string& name) {
  groups::Group group;
  std::string source;
  std::optional<Error> err;
  {
    const py::gil_scoped_release release;
    if (self.groups) {
      const std::lock_guard lock(self.groups->mutex);
      err = notation::GroupNamed(self.groups->groups, name, source, group);
    } else {
      nodesets::GroupResolver none;
      err = notation::GroupNamed(none, name, source, group);
    }
  }
  if (err) Raise("SourceError", *err);
  return group;
}

py::tuple PlaceOf(const text::Place& place) { return py::make_tuple(place.file, place.line); }

}  // namespace

void BindReader(py::module_& m) {
  AddException(m, "SourceError", py::make_tuple(py::module_::import("builtins").attr("Exception")),
               "A source that cannot be read or is malformed, or an unknown group; its text is "
               "nodepart-partitions' message, `cause` what.");
  py::class_<checks::Finding>(m, "Finding",
                              "A finding of the checker: a code, a severity, the declaration at "
                              "fault and the fields that make it actionable.")
      .def_property_readonly("code", [](const checks::Finding& f) { return std::string(f.code); })
      .def_property_readonly(
          "severity",
          [](const checks::Finding& f) { return std::string(checks::SeverityName(f.severity)); })
      .def_readonly("text", &checks::Finding::text)
      .def_property_readonly("file", [](const checks::Finding& f) { return f.where.file; })
      .def_property_readonly("line", [](const checks::Finding& f) { return f.where.line; })
      .def_property_readonly(
          "where", [](const checks::Finding& f) { return text::PlaceField(f.where); },
          "FILE:LINE, as the record's \"where\" says it.")
      .def_property_readonly(
          "included_from",
          [](const checks::Finding& f) {
            py::list places;
            for (const text::Place& place : f.includedFrom) places.append(PlaceOf(place));
            return places;
          },
          "The Include lines that lead to the finding, outermost first, as (file, line).")
      .def_property_readonly(
          "fields",
          [](const checks::Finding& f) {
            py::dict fields;
            for (const checks::Field& field : f.fields) {
              fields[py::str(std::string(field.name))] = field.value;
            }
            return fields;
          },
          "The finding's fields (partition, nodes, holder, ...) in the order records write them.")
      .def("__str__",
           [](const checks::Finding& f) {
             std::string line;
             checks::AppendFindingLine(f, line);
             line.pop_back();  // the last line feed
             return line;
           })
      .def("__repr__",
           [](const checks::Finding& f) {
             return py::str("Finding({!r}, {!r}, {!r}, {!r})")
                 .format(std::string(f.code), std::string(checks::SeverityName(f.severity)),
                         text::PlaceField(f.where), f.text);
           })
      .def("__eq__", [](const checks::Finding& a, const checks::Finding& b) { return a == b; })
      .attr("__hash__") = py::none();

  py::class_<Configuration>(m, "Configuration",
                            "What read_partitions read: the manager, the findings, the groups.")
      .def_readonly("manager", &Configuration::manager)
      .def_readonly("findings", &Configuration::findings)
      .def_property_readonly("groups",
                             [](const Configuration& c) -> py::object {
                               if (!c.groups) return py::none();
                               return py::cast(c.groups);
                             })
      .def_property_readonly(
          "errors",
          [](const Configuration& c) {
            py::list errors;
            for (const py::handle finding : c.findings) {
              if (finding.cast<const checks::Finding&>().severity == checks::Severity::kError) {
                errors.append(finding);
              }
            }
            return errors;
          },
          "The findings whose severity is error.")
      .def("resolve", &Resolve, py::arg("group"),
           "The group of the group files named @SOURCE:GROUP, SOURCE:GROUP, @GROUP or GROUP.");

  m.def("read_partitions", &ReadPartitions, py::kw_only(), py::arg("slurm") = py::none(),
        py::arg("layout") = py::none(), py::arg("groups") = py::none(),
        py::arg("topology") = py::none(), py::arg("allow_overlap") = false,
        "Reads and checks slurm.conf files, then layout files, each in the order given, into one "
        "manager, as nodepart-partitions check does; group files as its --groups.");
}

}  // namespace nodepart::python
