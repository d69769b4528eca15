# s390x with the Debian cross compiler s390x-linux-gnu-g++, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BELVANTER_TRIPLE s390x-linux-gnu)
set(BELVANTER_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
