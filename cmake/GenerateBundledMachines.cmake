# GenerateBundledMachines.cmake: writes OUTPUT, a C++ source holding the bytes of each file of MACHINES (run with -P).
#
cmake_minimum_required(VERSION 3.25)
# The bytes go in as numbers, not as string literals, so that no text in a
# machine file can end a literal early.
# CMake's regular expressions have no {n}: spell out the 16 bytes of a line.
string(REPEAT "0x..," 16 _line_of_bytes)
set(_body "")
set(_table "")
set(_index 0)
set(_names "")
# In the order of the machines' names, which is not always the order of the
# file names ("native-probe-twin.toml" sorts before "native-probe.toml"). A
# space sorts before every character a name may hold.
set(_named_files "")
foreach(_file IN LISTS MACHINES)
  get_filename_component(_name ${_file} NAME_WLE)
  list(APPEND _named_files "${_name} ${_file}")
endforeach()
list(SORT _named_files)
foreach(_named_file IN LISTS _named_files)
  string(REGEX REPLACE "^([^ ]*) (.*)$" "\\1" _name "${_named_file}")
  string(REGEX REPLACE "^([^ ]*) (.*)$" "\\2" _file "${_named_file}")
  if(NOT _name MATCHES "^[a-z0-9][a-z0-9_-]*$")
    message(FATAL_ERROR "${_file}: a bundled machine's name is lower-case letters, digits, '-' and '_'")
  endif()
  if(_name IN_LIST _names)
    message(FATAL_ERROR "two bundled machines named ${_name}")
  endif()
  list(APPEND _names ${_name})
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "(${_line_of_bytes})" "\\1\n    " _bytes "${_bytes}")
  # A trailing 0 keeps the array nonempty for an empty file.
  string(APPEND _body "// ${_name}.toml\nconst unsigned char kMachine${_index}[] = {\n    ${_bytes}0};\n\n")
  string(APPEND _table "    {\"${_name}\", Text(kMachine${_index}, ${_size})},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
if(_index EQUAL 0)
  set(_table "    {\"\", {}},\n")
  set(_count 0)
else()
  set(_count ${_index})
endif()

set(_content "// bundled_machines.cpp: generated from machines/*.toml at build time; do not edit.
#include <cstddef>

#include \"host/machine/bundled.h\"

namespace talvorn::sim {
namespace {

std::string_view Text(const unsigned char* bytes, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

${_body}const BundledMachine kMachines[] = {
${_table}};

}  // namespace

std::span<const BundledMachine> BundledMachines() { return std::span<const BundledMachine>(kMachines, ${_count}); }

}  // namespace talvorn::sim
")
file(WRITE ${OUTPUT} "${_content}")
