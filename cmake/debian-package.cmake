# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged packages, before they are built: what a
# Debian package has and `cmake --install` does not, as debhelper would make it.
#   - ELF files stripped of .comment and .note, as dh_strip does (CPack's own strip keeps them),
#     shared objects of their unneeded symbols too;
#   - usr/share/doc/PACKAGE/changelog.Debian.gz, from CHANGELOG.md (gzip -9n, as dh_compress);
#   - the lintian overrides of cmake/PACKAGE.lintian-overrides, each with its reason;
#   - the C interface's development files moved from libnodepart0 to libnodepart-dev, as
#     dh_install would share them out, and libnodepart0's symbols file, checked by
#     dpkg-gensymbols against what the library exports.
# The CPACK_NODEPART_* variables come from cmake/packaging.cmake.
cmake_policy(VERSION 3.25)
include("${CPACK_NODEPART_SOURCE_DIR}/cmake/debian-changelog.cmake")

find_program(strip NAMES strip REQUIRED)
find_program(gzip NAMES gzip REQUIRED)

function(nodepart_staged_root component out)
  set(${out} "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}"
      PARENT_SCOPE)
endfunction()

if("c" IN_LIST CPACK_COMPONENTS_ALL)
  nodepart_staged_root(c c_root)
  nodepart_staged_root(development development_root)
  foreach(file IN LISTS CPACK_NODEPART_C_DEVELOPMENT_FILES)
    if(NOT IS_SYMLINK "${c_root}/${file}" AND NOT EXISTS "${c_root}/${file}")
      message(FATAL_ERROR "${file} is not in the staged component c")
    endif()
    get_filename_component(dir "${development_root}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(RENAME "${c_root}/${file}" "${development_root}/${file}")
    # The directories left empty (include/, lib/pkgconfig/) are not libnodepart0's.
    get_filename_component(dir "${c_root}/${file}" DIRECTORY)
    file(GLOB left "${dir}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${dir}")
    endif()
  endforeach()
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  nodepart_staged_root(${component} root)

  file(GLOB_RECURSE programs "${root}/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note
                            "${program}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # Shared objects (the Python module, the C library) as dh_strip strips them: down to the
  # symbols the dynamic loader needs. The soname and development links are not files of their own.
  file(GLOB_RECURSE shared_objects "${root}/lib/*.so" "${root}/lib/*.so.*")
  foreach(object IN LISTS shared_objects)
    if(IS_SYMLINK "${object}")
      continue()
    endif()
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

  if(component STREQUAL "c")
    # -c4: any symbol exported and not in the kept file, or kept and no longer exported, fails.
    find_program(gensymbols NAMES dpkg-gensymbols REQUIRED)
    file(GLOB libraries "${root}/lib/*/libnodepart.so.*.*" "${root}/lib/libnodepart.so.*.*")
    list(TRANSFORM libraries PREPEND -e)
    get_filename_component(dir "${CPACK_NODEPART_SYMBOLS}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    execute_process(
      COMMAND "${gensymbols}" -p${package} -P${CPACK_TEMPORARY_DIRECTORY}/${component}
              -v${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}
              -I${CPACK_NODEPART_SYMBOLS_TEMPLATE} -O${CPACK_NODEPART_SYMBOLS} -c4 ${libraries}
      WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
  endif()

  set(overrides "${CPACK_NODEPART_SOURCE_DIR}/cmake/${package}.lintian-overrides")
  if(EXISTS "${overrides}")
    file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
    file(COPY_FILE "${overrides}" "${root}/share/lintian/overrides/${package}")
  endif()
endforeach()
