# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged packages, before they are built: what a
# Debian package has and `cmake --install` does not, as debhelper would make it.
#   - ELF files stripped of .comment and .note, as dh_strip does (CPack's own strip keeps them),
#     shared objects of their unneeded symbols too;
#   - usr/share/doc/PACKAGE/changelog.Debian.gz, from CHANGELOG.md (gzip -9n, as dh_compress);
#   - the lintian overrides of cmake/PACKAGE.lintian-overrides, each with its reason.
# The CPACK_NODEPART_* variables come from cmake/packaging.cmake.
cmake_policy(VERSION 3.25)
include("${CPACK_NODEPART_SOURCE_DIR}/cmake/debian-changelog.cmake")

find_program(strip NAMES strip REQUIRED)
find_program(gzip NAMES gzip REQUIRED)

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")

  file(GLOB_RECURSE programs "${root}/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note
                            "${program}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # Shared objects (the Python module) as dh_strip strips them: down to the symbols the dynamic
  # loader needs.
  file(GLOB_RECURSE shared_objects "${root}/lib/*.so")
  foreach(object IN LISTS shared_objects)
    execute_process(COMMAND "${strip}" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${object}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB_RECURSE archives "${root}/lib/*.a")
  foreach(archive IN LISTS archives)
    execute_process(COMMAND "${strip}" --strip-debug --remove-section=.comment
                            --remove-section=.note --enable-deterministic-archives "${archive}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()

  set(doc "${root}/share/doc/${package}")
  nodepart_debian_changelog("${CPACK_NODEPART_SOURCE_DIR}/CHANGELOG.md" "${package}"
                            "${CPACK_DEBIAN_PACKAGE_RELEASE}" "${CPACK_PACKAGE_CONTACT}"
                            "${doc}/changelog.Debian")
  execute_process(COMMAND "${gzip}" -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)

  set(overrides "${CPACK_NODEPART_SOURCE_DIR}/cmake/${package}.lintian-overrides")
  if(EXISTS "${overrides}")
    file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
    file(COPY_FILE "${overrides}" "${root}/share/lintian/overrides/${package}")
  endif()
endforeach()
