# Cross-compiles a Windows program with Debian's mingw-w64 compilers for the processor that the
# including toolchain file sets in CMAKE_SYSTEM_PROCESSOR; ctest runs the tests under Wine
# through scripts/lib/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(tarvil_mingw_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
# The -posix compilers: the -win32 ones have no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${tarvil_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tarvil_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tarvil_mingw_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tarvil_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-run.sh)
