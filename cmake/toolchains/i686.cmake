# i686 with the Debian cross compiler i686-linux-gnu-g++, run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BELVANTER_TRIPLE i686-linux-gnu)
set(BELVANTER_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
