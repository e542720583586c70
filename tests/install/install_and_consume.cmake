# Installs the build into a private prefix, builds a small consumer against it with
# find_package(Kesvar) (with the build's own compiler flags, sanitizers included), runs it,
# and checks the pkg-config file.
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
