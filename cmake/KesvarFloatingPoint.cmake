# The compile options under which a compiler rounds every floating-point operation as it is
# written: no contraction into fused multiply-adds, and on 32-bit x86 SSE2 arithmetic instead
# of the x87's wider intermediates. The barcode chain depends on every rounding of its spline,
# so that every build it accepts decodes alike.
#
# kesvar_strict_fp_options(<out-var> <compiler-id> <frontend-variant> <x86-32> <msvc-version>)
#   compiler-id       CMAKE_CXX_COMPILER_ID ("GNU", "Clang", "MSVC" ...)
#   frontend-variant  CMAKE_CXX_COMPILER_FRONTEND_VARIANT ("MSVC" for cl and clang-cl)
#   x86-32            whether the target is 32-bit x86
#   msvc-version      MSVC_VERSION (cl only)
# Fails the configuration for a compiler that cannot be told to do so.
function(kesvar_strict_fp_options out id frontend x86_32 msvc_version)
  if(id STREQUAL "MSVC")
    # Visual Studio 2022 (19.30) is the first whose /fp:precise does not contract; with older
    # ones only a pragma in every source would stop it.
    if(msvc_version LESS 1930)
      message(FATAL_ERROR "MSVC ${msvc_version} contracts floating-point operations under "
                          "/fp:precise: the barcode chain needs Visual Studio 2022 or later")
    endif()
    set(options /fp:precise)
    if(x86_32)
      list(APPEND options /arch:SSE2)
    endif()
  elseif(id MATCHES "Clang" AND frontend STREQUAL "MSVC")
    # clang-cl: its /fp:precise allows contraction, which the clang option after it turns off.
    set(options /fp:precise /clang:-ffp-contract=off)
    if(x86_32)
      list(APPEND options /arch:SSE2)
    endif()
  elseif(id MATCHES "GNU|Clang")
    set(options -ffp-contract=off)
    if(x86_32)
      list(APPEND options -msse2 -mfpmath=sse)
    endif()
  else()
    message(FATAL_ERROR "no known option turns off floating-point contraction for the "
                        "${id} compiler, on which the barcode chain depends")
  endif()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# Whether this build's target is 32-bit x86: the toolchain's processor with GCC and clang,
# the compiler's own target with MSVC (whose CMAKE_SYSTEM_PROCESSOR is the host's).
function(kesvar_target_is_x86_32 out)
  set(x86_32 FALSE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    if(CMAKE_CXX_COMPILER_ARCHITECTURE_ID MATCHES "^[Xx]86$" OR
       CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|X86|i[3-6]86)$")
      set(x86_32 TRUE)
    endif()
  endif()
  set(${out} ${x86_32} PARENT_SCOPE)
endfunction()
