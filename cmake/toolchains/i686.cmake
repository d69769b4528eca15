# i686 with the Debian cross compiler i686-linux-gnu-g++. An x86-64 processor runs its code
# itself, through the target's own loader and libraries: qemu-i386 (7.2) hangs a forked child
# before its first system call, which the failure tests do.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BELVANTER_TRIPLE i686-linux-gnu)
set(BELVANTER_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
