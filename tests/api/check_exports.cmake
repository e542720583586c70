# Checks that the dynamic symbol table of the library defines exactly the 22 exports.
set(expected
  AdjustBehindTime AdjustCardInfo AdjustForeTime AdjustGrayInfo AdjustMota DownLoadFormatFile
  DownLoadToFlash OmrClose OmrG OmrGetCurve OmrGetError OmrGetErrorStr OmrGetOriOrGray
  OmrGetSync OmrGetValue OmrInit OmrS OmrSetTest PassOneCard ReadOneCard ReadVersion
  WriteVersion)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
message(STATUS "exactly the 22 exports")
