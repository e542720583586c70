# Checks that the dynamic symbol table of the library defines exactly the exports (EXPORTS,
# the list of cmake/KesvarExports.cmake).
set(expected ${EXPORTS})
list(SORT expected)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" found "${listing}")
list(TRANSFORM found REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "")
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exactly the exports")
