# The part of the mingw-w64 toolchains that both architectures share. The including file sets
# KESVAR_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR.
#
# The compilers are the "posix" flavour of Debian's mingw-w64 (the C++ library with
# std::thread and std::mutex); every program and library is linked with -static, so that it
# needs no runtime DLL of the compiler and imports only Windows system DLLs. Programs run
# under wine, each build folder with a wine prefix of its own (see wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KESVAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESVAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESVAR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESVAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
    ${CMAKE_BINARY_DIR}/wineprefix)
