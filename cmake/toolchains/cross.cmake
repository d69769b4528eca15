# The shared part of every cross build: the distribution's cross compiler for
# BELVANTER_TRIPLE, its libraries under /usr/<triple>, and what runs the target's programs on
# the build machine: BELVANTER_EMULATOR when the file that includes this one sets it, else
# qemu-user for BELVANTER_QEMU. ctest runs the tests through it, and it is kept in the cache,
# where scripts/cross-test reads it to run the program and the results table.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BELVANTER_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BELVANTER_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${BELVANTER_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT DEFINED BELVANTER_EMULATOR)
  set(BELVANTER_EMULATOR qemu-${BELVANTER_QEMU} -L /usr/${BELVANTER_TRIPLE})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${BELVANTER_EMULATOR}" CACHE STRING
    "The command that runs the target's programs on the build machine" FORCE)
