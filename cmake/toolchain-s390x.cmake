# Cross build for 64-bit IBM Z (s390x, big-endian), with Debian's g++-s390x-linux-gnu and
# libc6-dev-s390x-cross:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
# Its programs run under qemu-s390x-static (see toolchain-debian-cross.cmake).

set(UPNP_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
