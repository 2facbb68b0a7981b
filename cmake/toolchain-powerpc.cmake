# Cross build for 32-bit PowerPC (powerpc: big-endian, unsigned char), with Debian's
# g++-powerpc-linux-gnu and libc6-dev-powerpc-cross:
#   cmake -S . -B build-powerpc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc.cmake
# Its programs run under qemu-ppc-static (see toolchain-debian-cross.cmake).

set(UPNP_CROSS_TRIPLET powerpc-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
