# KESVAR_FUZZ builds the libFuzzer targets, and with them the whole tree with what they need:
# clang's coverage instrumentation for libFuzzer (without it a fuzzer finds no interesting
# inputs), AddressSanitizer and UndefinedBehaviorSanitizer. The option sets these flags
# itself, so that -DKESVAR_FUZZ=ON alone builds what the fuzz preset builds.
set(KESVAR_FUZZ_COMPILE_OPTIONS
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
set(KESVAR_FUZZ_LINK_OPTIONS -fsanitize=address,undefined)

if(KESVAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KESVAR_FUZZ needs clang (libFuzzer): configure with the fuzz preset, "
                        "or with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(${KESVAR_FUZZ_COMPILE_OPTIONS})
  add_link_options(${KESVAR_FUZZ_LINK_OPTIONS})
endif()
