# GoogleTest for the test suites: the installed package on a native build; when
# cross-compiling, Debian's GoogleTest sources (package googletest) built with the project for
# the target, under the names that the installed package gives (GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(KESVAR_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target when cross-compiling")
if(NOT EXISTS ${KESVAR_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KESVAR_GOOGLETEST_SOURCE_DIR}: install the "
                      "googletest package (scripts/install-deps.sh --windows)")
endif()

set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest uses the Windows threads directly instead of the winpthread emulation.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${KESVAR_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})  # GoogleTest 1.12 and later define these themselves
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
