# docs.cmake: the generated documents, checked against the committed files (MODE=check) or written into docs/
# (MODE=update). Arguments (-D): DOCGEN, SOURCE_DIR, MODE.
#
#   docs/reference.md       talvorn-docgen reference
#   docs/machines.md        hand-written, but its key tables ("| key | ...") are
#                           talvorn-docgen machines-md, from the loader's schemas
#   docs/talvorn-machine.5  talvorn-docgen machine-page docs/machines.md
#   docs/talvorn.3          hand-written, but the lines between its BEGIN and
#                           END GENERATED markers are talvorn-docgen api-types
cmake_minimum_required(VERSION 3.25)

function(generate out)
  execute_process(COMMAND ${DOCGEN} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "talvorn-docgen ${ARGN} failed (${rc}):\n${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(stale "")
# Compares or writes one file; `want` is its whole expected content.
function(settle path want)
  set(file ${SOURCE_DIR}/${path})
  set(have "")
  if(EXISTS ${file})
    file(READ ${file} have)
  endif()
  if(have STREQUAL want)
    return()
  endif()
  if(MODE STREQUAL "update")
    file(WRITE ${file} "${want}")
    message(STATUS "written: ${path}")
  else()
    set(stale "${stale} ${path}" PARENT_SCOPE)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/expected/${path} "${want}")
  endif()
endfunction()

generate(reference reference)
settle(docs/reference.md "${reference}")

generate(machines machines-md ${SOURCE_DIR}/docs/machines.md)
settle(docs/machines.md "${machines}")

generate(page machine-page ${SOURCE_DIR}/docs/machines.md)
settle(docs/talvorn-machine.5 "${page}")

generate(types api-types)
set(begin ".\\\" BEGIN GENERATED: talvorn-docgen api-types\n")
set(end ".\\\" END GENERATED\n")
file(READ ${SOURCE_DIR}/docs/talvorn.3 api)
string(FIND "${api}" "${begin}" at_begin)
string(FIND "${api}" "${end}" at_end)
if(at_begin LESS 0 OR at_end LESS at_begin)
  message(FATAL_ERROR "docs/talvorn.3: no lines '${begin}' and '${end}' around the type table")
endif()
string(LENGTH "${begin}" begin_length)
math(EXPR after_begin "${at_begin} + ${begin_length}")
string(SUBSTRING "${api}" 0 ${after_begin} head)
string(SUBSTRING "${api}" ${at_end} -1 tail)
settle(docs/talvorn.3 "${head}${types}${tail}")

if(stale)
  message(FATAL_ERROR "not current:${stale}\nThe library's tables or docs/machines.md changed: run `make docs` "
    "(or cmake --build BUILD --target docs) and commit the result. The expected files are under "
    "${CMAKE_CURRENT_BINARY_DIR}/expected/.")
endif()
