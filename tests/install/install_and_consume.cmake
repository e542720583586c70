# Installs the build into a private prefix, builds a small consumer against it with
# find_package(Kesvar) (with the build's own compiler flags, sanitizers included), runs it,
# alone and against the installed emulated reader, and checks the pkg-config file and the
# installed layout.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)
if(NOT output STREQUAL "sync 0 error 00\n")
  message(FATAL_ERROR "the consumer printed: ${output}")
endif()

# The emulated reader lies in a folder of its own, off the search path; the examples and the
# demo card format beside the documentation.
file(GLOB_RECURSE emulated ${prefix}/*/kesvar/emulator/libftd2xx.so)
list(LENGTH emulated found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "the emulated driver is not installed in lib/kesvar/emulator: ${emulated}")
endif()
foreach(file read_deck.c demo_format.txt python/kesvar_ctypes.py python/read_deck.py)
  if(NOT EXISTS ${prefix}/share/kesvar/examples/${file})
    message(FATAL_ERROR "share/kesvar/examples/${file} is not installed")
  endif()
endforeach()
# Without the folder on the search path the library finds no driver; with it, it reads the
# first card of the demo deck.
set(ENV{KESVAR_EMU_DECK} demo)
execute_process(COMMAND ${WORK}/consumer/consumer read RESULT_VARIABLE failed
                OUTPUT_VARIABLE output ERROR_VARIABLE err)
if(NOT failed OR NOT output STREQUAL "no reader\n")
  message(FATAL_ERROR "the consumer found a reader without the emulated driver: ${output}${err}")
endif()
get_filename_component(emulator_dir ${emulated} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} ${emulator_dir})
run(${WORK}/consumer/consumer read)
if(NOT output STREQUAL "format 255 sync 40\ncard 21 1ABCDABCDABCDABCDABCD\n")
  message(FATAL_ERROR "the consumer read with the installed emulated reader: ${output}")
endif()
unset(ENV{LD_LIBRARY_PATH})

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(GLOB_RECURSE pc_files ${prefix}/*/kesvar.pc)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --libs --cflags kesvar)
  string(REGEX MATCH "-I([^ \n]+)" include_flag "${output}")
  get_filename_component(include_dir "${CMAKE_MATCH_1}" REALPATH)
  get_filename_component(expected_dir "${prefix}/include" REALPATH)
  if(NOT output MATCHES "-lkesvar" OR NOT include_dir STREQUAL expected_dir)
    message(FATAL_ERROR "pkg-config gave: ${output}")
  endif()
endif()
