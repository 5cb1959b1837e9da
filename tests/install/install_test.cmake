# install_test.cmake: installs the build into a fresh prefix, builds the example against it with CMake and with pkg-config, and runs both.
#
# Arguments (-D): BUILD_DIR, SOURCE_DIR, WORK_DIR, C_COMPILER, FLAGS (compile
# and link flags the build's own kind needs, e.g. -m32), MACHINE (the value
# of TALVORN_MACHINE for the runs), EXPECT (a regular expression the output
# must match), EXPECT_EXIT (the exit status the runs must give), and the
# same for a second run: LIST_MACHINE, LIST_EXPECT, LIST_EXIT.
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# A program of the installed tree, run twice: with TALVORN_MACHINE=MACHINE,
# and with TALVORN_MACHINE=LIST_MACHINE, whose list it must print as
# LIST_EXPECT matches, exiting with LIST_EXIT.
function(check_run what program machine expect expect_exit)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TALVORN_MACHINE=${machine} ${program}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL expect_exit OR NOT out MATCHES "${expect}")
    message(FATAL_ERROR "${what}, TALVORN_MACHINE=${machine}: exit ${rc} (expected ${expect_exit}), output not matching '${expect}':\n${out}\n${err}")
  endif()
  message(STATUS "${what}, TALVORN_MACHINE=${machine}:\n${out}")
endfunction()

function(check_example what program)
  check_run("${what}" ${program} "${MACHINE}" "${EXPECT}" "${EXPECT_EXIT}")
  check_run("${what}" ${program} "${LIST_MACHINE}" "${LIST_EXPECT}" "${LIST_EXIT}")
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/talvorn.h share/man/man1/talvorn-detect.1 share/man/man3/talvorn.3
    share/man/man5/talvorn-machine.5 share/doc/talvorn/README.md share/doc/talvorn/machines.md
    share/doc/talvorn/reference.md share/doc/talvorn/native.md bin/talvorn-detect)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# man -k finds the three pages once the prefix's index is made, as mandb
# makes it after a system-wide install.
find_program(MANDB mandb REQUIRED)
find_program(MAN man REQUIRED)
run("mandb" ${MANDB} -q ${prefix}/share/man)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPATH=${prefix}/share/man ${MAN} -k talvorn
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
foreach(page "talvorn \\(3\\)" "talvorn-detect \\(1\\)" "talvorn-machine \\(5\\)")
  if(NOT out MATCHES "(^|\n)${page} +- ")
    message(FATAL_ERROR "man -k talvorn does not find ${page} (exit ${rc}):\n${out}\n${err}")
  endif()
endforeach()
# The installed command runs from the prefix and finds the bundled machines.
run("the installed command" ${prefix}/bin/talvorn-detect -m typical)
if(NOT last_output MATCHES "DT_SB16")
  message(FATAL_ERROR "the installed talvorn-detect did not find the Sound Blaster 16 of typical:\n${last_output}")
endif()
file(GLOB_RECURSE pc_files ${prefix}/*/talvorn.pc)
file(GLOB_RECURSE archives ${prefix}/*/libtalvorn.a)
if(NOT pc_files OR NOT archives)
  message(FATAL_ERROR "no talvorn.pc or libtalvorn.a under ${prefix}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)

# With CMake: find_package(talvorn) from the prefix, the shared and the
# static library.
run("configure the example" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/cmake
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("build the example" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
check_example("the example built with CMake" ${WORK_DIR}/cmake/list_devices)
check_example("the example linked with talvorn::talvorn_static" ${WORK_DIR}/cmake/list_devices_static)

# With pkg-config, as a Makefile would.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("pkg-config --cflags" ${PKG_CONFIG} --cflags talvorn)
separate_arguments(cflags UNIX_COMMAND "${last_output}")
run("pkg-config --libs" ${PKG_CONFIG} --libs talvorn)
separate_arguments(libs UNIX_COMMAND "${last_output}")
run("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir talvorn)
string(STRIP "${last_output}" libdir)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
run("compile the example with pkg-config" ${C_COMPILER} ${flags} ${cflags} ${SOURCE_DIR}/examples/list_devices.c
    -o ${WORK_DIR}/list_devices ${libs} -Wl,-rpath,${libdir})
check_example("the example built with pkg-config" ${WORK_DIR}/list_devices)
