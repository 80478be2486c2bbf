# SPDX-License-Identifier: MIT
# The C library's install rules, component `c`: libnodepart.so.VERSION, its soname link and the
# development link, include/nodepart.h, and nodepart-c.pc, written at install time for the prefix
# installed to as nodepart.pc is (cmake/packaging.cmake, whose NODEPART_PC_* it takes).
install(TARGETS nodepart_c
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT c NAMELINK_COMPONENT c)
install(FILES ${PROJECT_SOURCE_DIR}/capi/nodepart.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT c)
configure_file(${PROJECT_SOURCE_DIR}/cmake/nodepart-c.pc.in ${PROJECT_BINARY_DIR}/nodepart-c.pc.in
               @ONLY)
install(CODE "
  get_filename_component(NODEPART_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${PROJECT_BINARY_DIR}/nodepart-c.pc.in\" \"${PROJECT_BINARY_DIR}/nodepart-c.pc\"
                 @ONLY)"
        COMPONENT c)
install(FILES ${PROJECT_BINARY_DIR}/nodepart-c.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT c)
