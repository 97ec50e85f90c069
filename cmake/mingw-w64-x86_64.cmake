# Cross-compiles Kolvo for 64-bit Windows with the mingw-w64 toolchain, and runs what it builds
# (the unit tests, the end-to-end cases) under Wine. Used by the `windows` presets.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOLVO_MINGW_TRIPLET x86_64-w64-mingw32)
# The POSIX-threads flavour of Debian's compilers: its C++ library has std::mutex and
# std::condition_variable, which GoogleTest needs (the win32 flavour of GCC 12 lacks them). The
# program itself calls the system's threads directly; with static linking the choice adds no DLL.
set(CMAKE_C_COMPILER ${KOLVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOLVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KOLVO_MINGW_TRIPLET}-windres)

# Headers and libraries come from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KOLVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, the test programs included, links the C and C++ runtimes statically, so it
# needs no DLL beyond the system's and runs under Wine without a search path for runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The loader that runs Windows programs here: `wine` where it is on PATH, else Debian's wine64.
find_program(KOLVO_WINE NAMES wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT KOLVO_WINE)
  find_program(KOLVO_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
endif()
if(KOLVO_WINE)
  # A one-word wrapper around the loader that keeps Wine quiet and gives it a prefix of its own
  # inside the build directory, created on first use.
  set(KOLVO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh.in
                 ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
