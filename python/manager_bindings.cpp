// SPDX-License-Identifier: MIT
// nodepart.Manager, nodepart.Partition and nodepart.Group: the partition manager of strings
// (IndexedManager<std::string>) and group resolution on it. Bindings only: every rule (unique IDs,
// one partition a member, the orders, the errors and their order) is the library's; this file
// converts values, and errors to exceptions whose text is the library's. In full: docs/python.md.
//
// A Partition is a live view: a shared owner of its manager and the partition's index, which
// stays valid for the manager's life, as partitions are never removed, reordered or renamed.
//
// Threads: every operation here is short and runs whole with the GIL held (arguments are
// converted before it, and nothing in it calls back into Python), so threads may share a Manager
// with no lock of its own: each call sees the manager between two others.
#include <nodepart/errors/error.hpp>
#include <nodepart/groups/groups.hpp>
#include <nodepart/json/encoder.hpp>
#include <nodepart/nodes/nodes.hpp>
#include <nodepart/partitions/indexed_manager.hpp>
#include <nodepart/partitions/partitions.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings.hpp"

namespace nodepart::python {

namespace {

using errors::Error;
using Manager = partitions::IndexedManager<std::string>;
using Partition = partitions::partition<std::string>;

// --- Errors ------------------------------------------------------------------------------------

// The failure of CreatePartition or AddNodeToPartition as its exception: the two partition errors
// by identity, any other the member conflict, whose text is nodes::ErrExists' text, ": " and the
// member.
void RaiseIfManagerError(const std::optional<Error>& err) {
  if (!err) return;
  if (err->Is(partitions::ErrExists)) {
    Raise("PartitionExistsError", *err, &partitions::ErrExists);
  }
  if (err->Is(partitions::ErrNotFound)) {
    Raise("PartitionNotFoundError", *err, &partitions::ErrNotFound);
  }
  std::string_view member = err->text();
  const std::string_view cause = nodes::ErrExists.text();
  if (member.starts_with(cause) && member.substr(cause.size()).starts_with(": ")) {
    member.remove_prefix(cause.size() + 2);
  }
  Raise("NodeExistsError", *err, &nodes::ErrExists, member);
}

// --- Manager and Partition ---------------------------------------------------------------------

struct PyManager {
  PyManager() = default;
  explicit PyManager(Manager&& moved) : manager(std::move(moved)) {}

  Manager manager;
};

struct PyPartition {
  std::shared_ptr<PyManager> owner;
  std::size_t index = 0;

  [[nodiscard]] const Partition& Get() const { return (*owner->manager.GetPartitions())[index]; }
};

// The view of `found`, a partition of `owner`'s list, or None for nullptr.
py::object ViewOf(const std::shared_ptr<PyManager>& owner, const Partition* found) {
  if (found == nullptr) return py::none();
  const std::vector<Partition>& list = *owner->manager.GetPartitions();
  return py::cast(PyPartition{owner, static_cast<std::size_t>(found - list.data())});
}

py::object MembersOf(const Partition& p) {
  if (!p.Members) return py::none();
  return py::cast(*p.Members);
}

void BindPartition(py::module_& m) {
  py::class_<PyPartition>(
      m, "Partition",
      "A live view of one partition of a nodepart.Manager: it sees members added later. Given by "
      "the manager's lookups and get_partitions(); not made directly.")
      .def_property_readonly(
          "id", [](const PyPartition& self) { return self.Get().ID; }, "The partition's ID.")
      .def_property_readonly(
          "members", [](const PyPartition& self) { return MembersOf(self.Get()); },
          "The members in insertion order, as a new list; None when the list is absent.")
      .def("__len__",
           [](const PyPartition& self) {
             const Partition& p = self.Get();
             return p.Members ? p.Members->size() : 0;
           })
      .def("__contains__",
           [](const PyPartition& self, const py::handle& member) {
             if (!py::isinstance<py::str>(member)) return false;
             return self.owner->manager.LookupPartitionByMemberID(member.cast<std::string>()) ==
                    &self.Get();
           })
      .def("__iter__",
           [](const PyPartition& self) {
             const Partition& p = self.Get();
             const py::object snapshot = p.Members ? py::cast(*p.Members) : py::list();
             return py::iter(snapshot);
           })
      .def("__eq__",
           [](const PyPartition& self, const py::handle& other) -> py::object {
             if (!py::isinstance<PyPartition>(other))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             const auto& that = other.cast<const PyPartition&>();
             return py::bool_(self.owner == that.owner && self.index == that.index);
           })
      .def("__hash__",
           [](const PyPartition& self) {
             return py::hash(
                 py::make_tuple(reinterpret_cast<std::uintptr_t>(self.owner.get()), self.index));
           })
      .def("__repr__", [](const PyPartition& self) {
        const Partition& p = self.Get();
        const py::object members = p.Members ? py::cast(p.Members->size()) : py::none();
        return "Partition(" + std::string(py::repr(py::cast(p.ID))) +
               ", members=" + std::string(py::str(members)) + ")";
      });
}

void BindManagerClass(py::module_& m) {
  using Self = std::shared_ptr<PyManager>;
  py::class_<PyManager, Self>(
      m, "Manager",
      "The partition manager of strings (IndexedManager<std::string>): unique partition IDs, each "
      "member in at most one partition, creation and insertion order kept, nothing removed.")
      .def(py::init<>())
      .def(
          "create_partition",
          [](PyManager& self, std::string id, std::optional<std::vector<std::string>> members) {
            RaiseIfManagerError(self.manager.CreatePartitionFrom(std::move(id), members));
          },
          py::arg("id"), py::arg("members") = py::none(),
          "CreatePartition: appends partition `id` holding `members` as given (None keeps the list "
          "absent). PartitionExistsError when the ID is taken, checked first; NodeExistsError for "
          "the first member some partition holds. A failure changes nothing.")
      .def(
          "add_node_to_partition",
          [](PyManager& self, std::string_view partitionID, std::string member) {
            RaiseIfManagerError(self.manager.AddNodeToPartition(partitionID, std::move(member)));
          },
          py::arg("partition_id"), py::arg("member"),
          "AddNodeToPartition: appends `member` to partition `partition_id`. "
          "PartitionNotFoundError when there is none, checked first; NodeExistsError when any "
          "partition holds the member.")
      .def(
          "lookup_partition_by_id",
          [](const Self& self, std::string_view id) {
            return ViewOf(self, self->manager.LookupPartitionByID(id));
          },
          py::arg("id"), "LookupPartitionByID: the partition whose ID is `id` exactly, or None.")
      .def(
          "lookup_partition_by_member_id",
          [](const Self& self, const std::string& member) {
            return ViewOf(self, self->manager.LookupPartitionByMemberID(member));
          },
          py::arg("member"),
          "LookupPartitionByMemberID: the first partition in creation order holding `member`, or "
          "None.")
      .def(
          "lookup_member",
          [](const PyManager& self, const std::string& member) -> py::object {
            const std::string* found = self.manager.LookupMember(member);
            return found != nullptr ? py::cast(*found) : py::none();
          },
          py::arg("member"), "LookupMember: the stored member equal to `member`, or None.")
      .def(
          "contains_member",
          [](const PyManager& self, const std::string& member) {
            return self.manager.ContainsMember(member);
          },
          py::arg("member"), "ContainsMember: whether some partition holds `member`.")
      .def(
          "contains_partition",
          [](const PyManager& self, std::string_view id) {
            return self.manager.ContainsPartition(id);
          },
          py::arg("id"), "ContainsPartition: whether a partition has the ID `id`.")
      .def(
          "get_partitions",
          [](const Self& self) -> py::object {
            const Manager::PartitionList& list = self->manager.GetPartitions();
            if (!list) return py::none();
            py::list out;
            for (std::size_t p = 0; p < list->size(); ++p) out.append(PyPartition{self, p});
            return out;
          },
          "GetPartitions: views of the partitions in creation order; None for a new manager (the "
          "absent list).")
      .def(
          "to_json",
          [](const PyManager& self) {
            std::string out;
            // Strings, lists and null only: the encoder has nothing here to refuse.
            (void)json::Append(out, self.manager.GetPartitions());
            return out;
          },
          "json::Append of GetPartitions(): null, or [{\"ID\":...,\"Members\":...},...], as "
          "nodepart-partitions export writes it (without its line feed).")
      .def("__len__",
           [](const PyManager& self) {
             const Manager::PartitionList& list = self.manager.GetPartitions();
             return list ? list->size() : 0;
           })
      .def("__repr__", [](const PyManager& self) {
        const Manager::PartitionList& list = self.manager.GetPartitions();
        return "Manager(partitions=" + std::to_string(list ? list->size() : 0) + ")";
      });
}

// --- Group -------------------------------------------------------------------------------------

void BindGroup(py::module_& m) {
  using Self = groups::Group;
  py::class_<Self>(m, "Group",
                   "A named list of labels, resolved against a nodepart.Manager: the labels some "
                   "partition holds, and those partitions.")
      .def(py::init([](std::string name, std::vector<std::string> labels) {
             return Self{std::move(name), std::move(labels)};
           }),
           py::arg("name"), py::arg("labels"))
      .def_property_readonly("name", [](const Self& self) { return self.Name; })
      .def_property_readonly("labels", [](const Self& self) { return self.Labels; })
      .def(
          "get_node_ids",
          [](const Self& self, const PyManager& manager) {
            return self.GetNodeIDs(manager.manager);
          },
          py::arg("manager"),
          "GetNodeIDs: the distinct labels some partition holds, each once, in the order first "
          "found; [] when none is.")
      .def(
          "get_partitions",
          [](const Self& self, const PyManager& manager) {
            return self.GetPartitions(manager.manager);
          },
          py::arg("manager"),
          "GetPartitions: the distinct IDs of the partitions holding any label, in the order first "
          "found; [] when none does.")
      .def("__repr__", [](const Self& self) {
        return "Group(" + std::string(py::repr(py::cast(self.Name))) + ", " +
               std::string(py::repr(py::cast(self.Labels))) + ")";
      });
}

}  // namespace

void BindManager(py::module_& m) {
  const py::object exception = py::module_::import("builtins").attr("Exception");
  const py::object lookupError = py::module_::import("builtins").attr("LookupError");
  AddException(m, "ManagerError", py::make_tuple(exception),
               "A refused change of a Manager; `cause` is the cause's text, `text` the library's.");
  AddException(m, "PartitionExistsError", py::make_tuple(m.attr("ManagerError")),
               "create_partition of an ID a partition has.");
  AddException(m, "PartitionNotFoundError", py::make_tuple(m.attr("ManagerError"), lookupError),
               "add_node_to_partition to an ID no partition has.");
  AddException(m, "NodeExistsError", py::make_tuple(m.attr("ManagerError")),
               "A member some partition holds already; `member` is which.");
  BindPartition(m);
  BindManagerClass(m);
  BindGroup(m);
}

py::object WrapManager(Manager&& manager) {
  return py::cast(std::make_shared<PyManager>(std::move(manager)));
}

}  // namespace nodepart::python
