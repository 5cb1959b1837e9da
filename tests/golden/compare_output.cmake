# compare_output.cmake: runs talvorn-detect on one bundled machine and compares all it printed with a golden file.
#
# The golden file holds standard output, then standard error and the exit
# status, each after a marker line, so that a change in any of them shows.
# The library's CompileDateTime differs from build to build and is masked.
# Run with -DUPDATE=1 (make golden-outputs) to write the file anew after a
# deliberate change.
#
# -DCOMMAND=talvorn-detect -DMACHINE=name -DFORMAT=json|table -DGOLDEN=file [-DUPDATE=1]
if(FORMAT STREQUAL "json")
  set(_args --trace --log --format json -n 3)
else()
  set(_args --trace -n 3)
endif()
execute_process(COMMAND ${COMMAND} --machine ${MACHINE} ${_args}
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _status
  INPUT_FILE /dev/null)
set(_actual "${_out}--- standard error\n${_err}--- exit status ${_status}\n")
string(REGEX REPLACE "\"compile_date_time\": \"[^\"]*\"" "\"compile_date_time\": \"(masked)\"" _actual "${_actual}")

if(UPDATE)
  file(WRITE ${GOLDEN} "${_actual}")
  message(STATUS "wrote ${GOLDEN}")
  return()
endif()
if(NOT EXISTS ${GOLDEN})
  message(FATAL_ERROR "missing ${GOLDEN}; write it with: make golden-outputs")
endif()
file(READ ${GOLDEN} _golden)
if(NOT _actual STREQUAL _golden)
  # The first line that differs, so that the failure says where.
  # Semicolons would split a line in a CMake list: stand them in first.
  string(REPLACE ";" "<semicolon>" _a "${_actual}")
  string(REPLACE ";" "<semicolon>" _g "${_golden}")
  string(REPLACE "\n" ";" _a "${_a}")
  string(REPLACE "\n" ";" _g "${_g}")
  list(LENGTH _a _na)
  list(LENGTH _g _ng)
  set(_i 0)
  while(_i LESS _na AND _i LESS _ng)
    list(GET _a ${_i} _la)
    list(GET _g ${_i} _lg)
    if(NOT _la STREQUAL _lg)
      break()
    endif()
    math(EXPR _i "${_i} + 1")
  endwhile()
  set(_la "(end)")
  set(_lg "(end)")
  if(_i LESS _na)
    list(GET _a ${_i} _la)
  endif()
  if(_i LESS _ng)
    list(GET _g ${_i} _lg)
  endif()
  message(FATAL_ERROR "${MACHINE} (${FORMAT}) differs from ${GOLDEN}; the first line that differs:\n  golden: ${_lg}\n  now:    ${_la}")
endif()
