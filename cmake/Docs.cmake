# Docs.cmake: talvorn-docgen, which writes the machine-file reference and the generated man pages from the library's
# tables; `make docs` (the docs target) writes them into docs/, and a test fails when the committed files differ.
add_executable(talvorn-docgen docs/gen/main.cpp docs/gen/reference.cpp docs/gen/roff.cpp)
target_link_libraries(talvorn-docgen PRIVATE talvorn_internals)
if(NOT TALVORN_TESTS)
  # Only the check of the suite and the docs target need it.
  set_target_properties(talvorn-docgen PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

set(_talvorn_docs_args
  -DDOCGEN=$<TARGET_FILE:talvorn-docgen> -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/docs/gen/docs.cmake)
add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -DMODE=update ${_talvorn_docs_args}
  DEPENDS talvorn-docgen
  COMMENT "Writing docs/reference.md, docs/talvorn-machine.5 and the type table of docs/talvorn.3"
  VERBATIM)
