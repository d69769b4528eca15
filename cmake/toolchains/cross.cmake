# The shared part of every cross build: the distribution's cross compiler for
# BELVANTER_TRIPLE, its libraries under /usr/<triple>, and qemu-user to run what is built there
# (ctest runs the tests through it). The files beside this one set the triple and the processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BELVANTER_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BELVANTER_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${BELVANTER_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${BELVANTER_QEMU} -L /usr/${BELVANTER_TRIPLE})
