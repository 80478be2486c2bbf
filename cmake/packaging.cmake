# SPDX-License-Identifier: MIT
# Installation beyond the CMake package, and the Debian packages. Included from the top-level
# CMakeLists.txt after the install rules, when NODEPART_INSTALL is on.
#
# Every install rule belongs to one of these components, and each component is one package:
#   development  headers, static libraries, CMake package, nodepart.pc   libnodepart-dev
#   programs     the programs, man pages, bash and zsh completions       nodepart
#   python       the Python module (with NODEPART_WITH_PYTHON)           python3-nodepart
#   c            the C library, nodepart.h, nodepart-c.pc (NODEPART_WITH_C) libnodepart0
# `cmake --install BUILD --component NAME` installs one of them; without --component, all. The
# C interface's development files (nodepart.h, the libnodepart.so link, nodepart-c.pc) are in
# component c, so that it installs the whole interface; the packages split them off into
# libnodepart-dev, as Debian keeps a library's runtime and development files apart.

set(NODEPART_PACKAGE_COMPONENTS development programs)
if(NODEPART_WITH_PYTHON)
  list(APPEND NODEPART_PACKAGE_COMPONENTS python)
endif()
if(NODEPART_WITH_C)
  list(APPEND NODEPART_PACKAGE_COMPONENTS c)
endif()

# The license goes with each package, where Debian looks for it; the Debian changelog is
# added to each package by cmake/debian-package.cmake.
foreach(component IN LISTS NODEPART_PACKAGE_COMPONENTS)
  if(component STREQUAL "development")
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libnodepart-dev)
  elseif(component STREQUAL "python")
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-nodepart)
  elseif(component STREQUAL "c")
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libnodepart0)
  else()
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/nodepart)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright
          COMPONENT ${component})
endforeach()

# ---- pkg-config ---------------------------------------------------------------------------------
# nodepart.pc lists the static libraries in link order, each before the libraries it depends on:
# modules are defined after the modules they depend on, so the reverse of that order is one.
# -pthread is added only when a module links the threads library (none does: the logger's
# pthread_sigmask is in libc itself since glibc 2.32).
set(NODEPART_PC_LIBS "")
set(NODEPART_PC_THREADS "")
get_property(pc_modules GLOBAL PROPERTY NODEPART_MODULES)
list(REVERSE pc_modules)
foreach(module IN LISTS pc_modules)
  get_target_property(type ${module} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    get_target_property(name ${module} OUTPUT_NAME)
    if(NOT name)
      set(name ${module})
    endif()
    string(APPEND NODEPART_PC_LIBS " -l${name}")
  endif()
  get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
  if(links MATCHES "Threads::Threads")
    set(NODEPART_PC_THREADS " -pthread")
  endif()
endforeach()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(NODEPART_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(NODEPART_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The prefix is the one installed to, known only at install time (cmake --install --prefix).
set(NODEPART_PC_PREFIX "@NODEPART_INSTALL_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/nodepart.pc.in ${PROJECT_BINARY_DIR}/nodepart.pc.in
               @ONLY)
install(CODE "
  get_filename_component(NODEPART_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${PROJECT_BINARY_DIR}/nodepart.pc.in\" \"${PROJECT_BINARY_DIR}/nodepart.pc\"
                 @ONLY)"
        COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/nodepart.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# ---- man pages ----------------------------------------------------------------------------------
# Installed compressed, as Debian does, when gzip is there (-n: no name or time in the header,
# so that the same page gives the same bytes).
find_program(NODEPART_GZIP gzip)

function(nodepart_install_page page section)
  get_filename_component(name "${page}" NAME)
  set(installed "${page}")
  if(NODEPART_GZIP)
    add_custom_command(OUTPUT ${page}.gz COMMAND ${NODEPART_GZIP} -9nkf ${page} DEPENDS ${page}
                       VERBATIM)
    add_custom_target(nodepart_man_${name} ALL DEPENDS ${page}.gz)
    set(installed "${page}.gz")
  endif()
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT programs)
endfunction()

# nodepart_man_page(SOURCE SECTION): a man page written by hand, with @PROJECT_VERSION@ filled in.
function(nodepart_man_page source section)
  get_filename_component(name "${source}" NAME)
  set(page ${PROJECT_BINARY_DIR}/man/${name})
  configure_file(${source} ${page} @ONLY)
  nodepart_install_page(${page} ${section})
endfunction()

# nodepart_help_man_page(TARGET TEMPLATE): a section 1 man page made from the hand-written
# TEMPLATE and what the program prints for --help (its description, options and exit status),
# regenerated whenever the program is built. For programs that have --help.
function(nodepart_help_man_page target template)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DTEMPLATE=${template}
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/help-to-man.cmake
    DEPENDS ${target} ${template} ${PROJECT_SOURCE_DIR}/cmake/help-to-man.cmake
    VERBATIM)
  if(NOT NODEPART_GZIP)
    add_custom_target(nodepart_man_${name}.1 ALL DEPENDS ${page})
  endif()
  nodepart_install_page(${page} 1)
endfunction()

nodepart_man_page(${PROJECT_SOURCE_DIR}/docs/nodepart.1 1)
nodepart_help_man_page(nodepart_nodeset ${PROJECT_SOURCE_DIR}/docs/man/nodepart-nodeset.1.in)
if(TARGET nodepart_partitions_program)
  nodepart_help_man_page(nodepart_partitions_program
                         ${PROJECT_SOURCE_DIR}/docs/man/nodepart-partitions.1.in)
endif()

# ---- shell completion ---------------------------------------------------------------------------
# Where bash-completion looks for a command's completion, loaded when the command is first
# completed.
foreach(name nodepart-nodeset nodepart-partitions)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/${name}.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${name}
          COMPONENT programs)
endforeach()
# Where Debian's zsh looks for the completions of packaged commands (#compdef files on its fpath).
foreach(name nodepart nodepart-nodeset nodepart-partitions)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_${name}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT programs)
endforeach()

# ---- Debian packages (make package) -------------------------------------------------------------
set(maintainer "nodepart maintainers <maintainers@users.noreply.c-seed-0c128ac4.example>")
set(NODEPART_PACKAGE_MAINTAINER "${maintainer}"
    CACHE STRING "The Maintainer field of the Debian packages: a name and <address>")
# The earlier default, a name without an address, kept in the caches of older build trees.
if(NODEPART_PACKAGE_MAINTAINER STREQUAL "The nodepart authors")
  set_property(CACHE NODEPART_PACKAGE_MAINTAINER PROPERTY VALUE "${maintainer}")
endif()
if(NOT NODEPART_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "NODEPART_PACKAGE_MAINTAINER is '${NODEPART_PACKAGE_MAINTAINER}', "
                      "not a name and <address> (Name <you@example.org>)")
endif()
set(CPACK_PACKAGE_NAME nodepart)
set(CPACK_PACKAGE_VENDOR "The nodepart authors")
set(CPACK_PACKAGE_CONTACT "${NODEPART_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL ${NODEPART_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Install into a staging DESTDIR under the configured prefix (the package preset's /usr), so that
# what is written at install time, such as nodepart.pc, names the final prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# Stripped further, the Debian changelog and the lintian override added, as debhelper would.
set(CPACK_NODEPART_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian-package.cmake")
# The ldconfig trigger in place of CPack's maintainer scripts, as dh_makeshlibs writes it.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian-ldconfig-trigger.cmake")
# Each package's Description below has its own summary as its first line; CPack would put the
# project's summary in front of both, unless it is unset when the packages are made.
file(WRITE ${PROJECT_BINARY_DIR}/CPackOptions.cmake "unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnodepart-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# What linking the static libraries needs, measured with dpkg-shlibdeps on a program that links
# both archives whole: glibc 2.33 (fstat@GLIBC_2.33, pthread_sigmask@GLIBC_2.32) and libstdc++
# (libstdc++6 >= 5). The headers are C++20 for the libstdc++ of g++ 12, the compiler the project
# is built and tested with; any newer libstdc++ development package serves as well.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev (>= 2.33), libstdc++-12-dev | libstdc++-dev")
if(NODEPART_WITH_C)
  # The libnodepart.so link is this package's and points into libnodepart0, of the same build.
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
         ", libnodepart0 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "partition manager for cluster nodes and JSON logger (C++20 development files)
nodepart keeps node IDs such as nid0001 in named partitions, with unique
partition IDs and each node in at most one partition, resolves groups of
labels against them, and writes structured JSON log records, one object per
line, with one write per record.
.
This package holds the C++20 headers, the static libraries, the CMake package
(find_package(nodepart)) and the pkg-config module nodepart; and, for the C
library libnodepart.so.0, the header nodepart.h, the link libnodepart.so and
the pkg-config module nodepart-c.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME nodepart)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# The programs' Depends come from dpkg-shlibdeps; the release program is linked statically and
# needs none.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "partition manager for cluster nodes (programs)
nodepart keeps node IDs such as nid0001 in named partitions, with unique
partition IDs and each node in at most one partition, and reports what it
does as JSON log records.
.
This package holds the nodepart program, which runs a fixed partition
scenario and reports it as JSON records on standard error; nodepart-nodeset,
which expands, folds and counts node sets in hostlist notation; and
nodepart-partitions, which reads slurm.conf partitions into the manager and
checks, exports and queries them.")

if(NODEPART_WITH_PYTHON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-nodepart)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one Python version (its name carries the ABI, such as cpython-311),
  # so it depends on that version as dh_python3 writes it; the libraries it links (libc6,
  # libstdc++6, libgcc-s1, the shared yaml-cpp) come from dpkg-shlibdeps.
  set(next_minor ${Python3_VERSION_MINOR})
  math(EXPR next_minor "${next_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
      "node sets in hostlist notation for Python 3 (nodepart)
nodepart keeps node IDs such as nid0001 in named partitions and handles node
sets in hostlist notation, such as node[01-64,100].
.
This package holds the Python 3 module nodepart, with NodeSet, RangeSet and
GroupResolver after ClusterShell's API: node sets are parsed, folded and
combined by the C++ library of nodepart-nodeset, and groups are resolved
through ClusterShell's groups.conf.")
endif()

if(NODEPART_WITH_C)
  # Named after the soname, libnodepart.so.0, as Debian's library packages are.
  set(CPACK_DEBIAN_C_PACKAGE_NAME libnodepart0)
  set(CPACK_DEBIAN_C_PACKAGE_SECTION libs)
  # Depends from dpkg-shlibdeps; the shlibs file, and with it the ldconfig trigger, from CPack
  # (for every package's objects that have a soname: this library alone). A release that only
  # adds functions keeps the soname, so a program needs the version it was built against or a
  # later one.
  set(CPACK_DEBIAN_C_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The symbols file is kept in cmake/libnodepart0.symbols, and checked against the library's
  # exports (dpkg-gensymbols -c4) by cmake/debian-package.cmake, which writes the one packaged.
  set(CPACK_NODEPART_SYMBOLS_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/libnodepart0.symbols)
  set(CPACK_NODEPART_SYMBOLS ${PROJECT_BINARY_DIR}/debian/libnodepart0/symbols)
  set(CPACK_DEBIAN_C_PACKAGE_CONTROL_EXTRA ${CPACK_NODEPART_SYMBOLS})
  # Moved from the staged component c into libnodepart-dev, relative to the prefix.
  set(CPACK_NODEPART_C_DEVELOPMENT_FILES
      ${CMAKE_INSTALL_INCLUDEDIR}/nodepart.h ${CMAKE_INSTALL_LIBDIR}/libnodepart.so
      ${CMAKE_INSTALL_LIBDIR}/pkgconfig/nodepart-c.pc)
  set(CPACK_DEBIAN_C_DESCRIPTION
      "node sets in hostlist notation for C (nodepart)
nodepart keeps node IDs such as nid0001 in named partitions and handles node
sets in hostlist notation, such as node[01-64,100].
.
This package holds libnodepart.so.0, the C interface of nodepart: node sets
are parsed, folded, counted, listed and combined as nodepart-nodeset does,
and groups are resolved through ClusterShell's groups.conf. Its header and
pkg-config module nodepart-c are in libnodepart-dev.")
endif()

include(CPack)
