# The Windows console edition, built on this machine: Debian's mingw-w64 GCC for x86-64 in its
# -posix thread variant (the plain x86_64-w64-mingw32-g++ lacks std::mutex and std::thread),
# the C++ and GCC run-time libraries linked in statically so that belvanter.exe imports system
# DLLs only, and wine as the emulator that ctest runs the Windows programs through.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BELVANTER_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BELVANTER_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BELVANTER_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BELVANTER_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BELVANTER_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program of the build, the tests included, stands alone (no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll beside it): platform/windows/windows.cmake links
# them with BELVANTER_WINDOWS_LINK_OPTIONS. Not CMAKE_EXE_LINKER_FLAGS, which the presets set
# for every build.
set(BELVANTER_WINDOWS_LINK_OPTIONS -static -static-libstdc++ -static-libgcc)
# Kept in the cache, where scripts/cross-test reads it, as the other cross builds do.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING
    "The command that runs the target's programs on the build machine" FORCE)
