# armhf with the Debian cross compiler arm-linux-gnueabihf-g++, run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BELVANTER_TRIPLE arm-linux-gnueabihf)
set(BELVANTER_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
