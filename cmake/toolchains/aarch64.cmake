# aarch64 with the Debian cross compiler aarch64-linux-gnu-g++, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BELVANTER_TRIPLE aarch64-linux-gnu)
set(BELVANTER_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
