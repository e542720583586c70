# The options that keep the barcode chain's rounding alike on every compiler the project
# accepts, compiler by compiler; run with cmake -P.
include(${KESVAR_SOURCE_DIR}/cmake/KesvarFloatingPoint.cmake)

set(failures 0)
# expect(<compiler-id> <frontend-variant> <x86-32> <msvc-version> <options>...)
function(expect id frontend x86_32 msvc_version)
  kesvar_strict_fp_options(got "${id}" "${frontend}" ${x86_32} "${msvc_version}")
  if(NOT "${got}" STREQUAL "${ARGN}")
    message(SEND_ERROR "${id} (${frontend}, x86-32 ${x86_32}): got '${got}', expected '${ARGN}'")
  endif()
endfunction()

expect(GNU GNU FALSE "" -ffp-contract=off)
expect(GNU GNU TRUE "" -ffp-contract=off -msse2 -mfpmath=sse)
expect(Clang GNU FALSE "" -ffp-contract=off)
expect(AppleClang GNU FALSE "" -ffp-contract=off)
expect(Clang GNU TRUE "" -ffp-contract=off -msse2 -mfpmath=sse)
expect(MSVC MSVC FALSE 1930 /fp:precise)
expect(MSVC MSVC TRUE 1938 /fp:precise /arch:SSE2)
expect(Clang MSVC FALSE "" /fp:precise /clang:-ffp-contract=off)
expect(Clang MSVC TRUE "" /fp:precise /clang:-ffp-contract=off /arch:SSE2)
