# Install.cmake: what `cmake --install` puts where: header, both libraries, the CMake package, talvorn.pc, the command, the man pages and the documents.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TALVORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/talvorn)

# Callers see the shared library as talvorn::talvorn and the static one as
# talvorn::talvorn_static.
set_target_properties(talvorn_static PROPERTIES EXPORT_NAME talvorn_static)
# The archive is C++ code: a program linked as C must add the C++ runtime.
target_link_libraries(talvorn_static INTERFACE
  "$<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:C>:stdc++>>" "$<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:C>:m>>")
install(TARGETS talvorn talvorn_static EXPORT talvornTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# `cmake --install --strip` strips the shared library and the command; the
# archive keeps its symbols but loses its debugging information too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:talvorn_static>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES include/talvorn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT talvornTargets NAMESPACE talvorn:: DESTINATION ${TALVORN_CMAKE_DIR})

configure_package_config_file(cmake/talvornConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/talvornConfig.cmake
  INSTALL_DESTINATION ${TALVORN_CMAKE_DIR})
block()
  # -m32 comes as a compile option, so CMake probed the compiler as 64-bit;
  # the package must say what the libraries are.
  if(TALVORN_M32)
    set(CMAKE_SIZEOF_VOID_P 4)
  endif()
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/talvornConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
endblock()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvornConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/talvornConfigVersion.cmake
  DESTINATION ${TALVORN_CMAKE_DIR})

# pkg-config: `pkg-config --libs talvorn` links the shared library; with
# --static the archive also needs the C++ runtime. The prefix is found from
# the file's own place, so that an installed tree may be moved or installed
# with `cmake --install --prefix`.
file(RELATIVE_PATH TALVORN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TALVORN_PC_TO_PREFIX "${TALVORN_PC_TO_PREFIX}")
configure_file(cmake/talvorn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/talvorn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/talvorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The command, once the build has it, and its page.
if(TARGET talvorn-detect)
  install(TARGETS talvorn-detect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES docs/talvorn-detect.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES docs/talvorn.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES docs/talvorn-machine.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# The documents the pages point to.
install(FILES README.md docs/machines.md docs/reference.md docs/native.md docs/performance.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
