# Dependencies.cmake: Debian's packages, found with find_package.

# toml++ is used header-only, so that 32-bit builds need no 32-bit copy of
# its library.
find_package(tomlplusplus REQUIRED)
get_target_property(TALVORN_TOML_INCLUDE tomlplusplus::tomlplusplus INTERFACE_INCLUDE_DIRECTORIES)
add_library(talvorn_toml INTERFACE)
target_include_directories(talvorn_toml SYSTEM INTERFACE ${TALVORN_TOML_INCLUDE})
target_compile_definitions(talvorn_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)

find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)

if(TALVORN_TESTS)
  if(TALVORN_M32)
    # Debian ships GoogleTest's sources; build them for this target.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # (its own CMake files already define GTest::gtest and GTest::gmock)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(NOT TALVORN_M32)
  find_package(benchmark QUIET)
endif()
