# Version.cmake: the project's version, read from the three TALVORN_VERSION_ lines of include/talvorn.h.
# Included before project(), so that the header is the one place the version is written.
set(_talvorn_version "")
foreach(_part MAJOR MINOR PATCH)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/talvorn.h _line REGEX "^#define TALVORN_VERSION_${_part} [0-9]+$")
  if(NOT _line MATCHES "^#define TALVORN_VERSION_${_part} ([0-9]+)$")
    message(FATAL_ERROR "include/talvorn.h: no line '#define TALVORN_VERSION_${_part} N'")
  endif()
  list(APPEND _talvorn_version ${CMAKE_MATCH_1})
endforeach()
list(JOIN _talvorn_version "." TALVORN_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../include/talvorn.h)
