# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the built packages: a package with a shared library
# (a shlibs file) gets the trigger `activate-noawait ldconfig` in place of the postinst and postrm
# that CPack writes to call ldconfig, as dh_makeshlibs does; lintian takes those calls for an
# error. The package is rebuilt with dpkg-deb, its files unchanged.
cmake_policy(VERSION 3.25)
find_program(dpkg_deb NAMES dpkg-deb REQUIRED)

# What CPack writes, and nothing else, is replaced: a maintainer script of our own would stay.
set(ldconfig_script [=[#!/bin/sh

set -e

if [ "$1" = "@when@" ]; then
	ldconfig
fi
]=])

set(scripts postinst postrm)
set(script_runs configure remove)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${dpkg_deb}" --raw-extract "${deb}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS "${tree}/DEBIAN/shlibs")
    foreach(pair IN ZIP_LISTS scripts script_runs)
      set(script "${pair_0}")
      file(READ "${tree}/DEBIAN/${script}" text)
      string(REPLACE "@when@" "${pair_1}" expected "${ldconfig_script}")
      if(NOT text STREQUAL expected)
        message(FATAL_ERROR "${deb}: its ${script} is not CPack's ldconfig call alone")
      endif()
      file(REMOVE "${tree}/DEBIAN/${script}")
    endforeach()
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    execute_process(COMMAND "${dpkg_deb}" --root-owner-group --build "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
