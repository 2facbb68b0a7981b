# Cross build for 32-bit x86 (i686), with Debian's g++-i686-linux-gnu and
# libc6-dev-i386-cross:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake
# The programs and the tests run natively on an x86-64 machine that has the 32-bit loader
# and C++ runtime (/lib/ld-linux.so.2 from libc6-i386, lib32stdc++6), as on an i686 system:
# no emulator is set.

set(UPNP_CROSS_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
