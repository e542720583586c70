# -DKESVAR_FUZZ=ON alone, with clang, configures the tree as the fuzz preset does: every
# source of the library, the emulator and the fuzz targets compiled with libFuzzer's coverage
# instrumentation and the sanitizers, the shared library linked with the sanitizers. Run with
# cmake -P; configures into BINARY_DIR, builds nothing.
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${KESVAR_SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESVAR_FUZZ=ON
          -DKESVAR_BUILD_TESTS=OFF -DKESVAR_BUILD_EXAMPLES=OFF -DKESVAR_BUILD_TOOLS=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuration failed:\n${output}")
endif()

file(READ ${BINARY_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(checked "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  foreach(source src/barcode/recognition.cpp src/api/exports.cpp src/platform/platform.cpp
                 emulator/emulator.cpp fuzz/card_format_fuzz.cpp)
    if(file MATCHES "${source}$")
      list(APPEND checked ${source})
      foreach(option -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
        string(FIND "${command}" "${option}" at)
        if(at EQUAL -1)
          message(SEND_ERROR "${source} is compiled without ${option}:\n${command}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
list(LENGTH checked found)
if(NOT found EQUAL 5)
  message(FATAL_ERROR "not every checked source was configured: ${checked}")
endif()

# The shared library's link, in the build file: its flags follow its build statement.
file(READ ${BINARY_DIR}/build.ninja ninja)
string(REGEX MATCH "build src/libkesvar\\.so[^\n]*\n([ ]+[^\n]*\n)*" link "${ninja}")
string(FIND "${link}" "-fsanitize=address,undefined" at)
if(link STREQUAL "" OR at EQUAL -1)
  message(SEND_ERROR "the shared library is linked without the sanitizers:\n${link}")
endif()
