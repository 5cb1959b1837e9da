# BundledMachines.cmake: machines/*.toml built into the binaries as a generated source.
#
# The list of files is taken again at every build (CONFIGURE_DEPENDS), and the
# generated file depends on each of them, so adding or editing a machine file
# rebuilds it.
file(GLOB TALVORN_BUNDLED_MACHINES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/machines/*.toml)
list(SORT TALVORN_BUNDLED_MACHINES)
set(TALVORN_BUNDLED_SOURCE ${CMAKE_BINARY_DIR}/generated/bundled_machines.cpp)
set(_talvorn_bundle_script ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GenerateBundledMachines.cmake)
add_custom_command(
  OUTPUT ${TALVORN_BUNDLED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${TALVORN_BUNDLED_SOURCE} "-DMACHINES=${TALVORN_BUNDLED_MACHINES}"
          -P ${_talvorn_bundle_script}
  DEPENDS ${TALVORN_BUNDLED_MACHINES} ${_talvorn_bundle_script}
  COMMENT "Bundling the machine files"
  VERBATIM)
