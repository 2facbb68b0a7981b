# Cross build for 32-bit ARM with hardware floating point (armhf: ARMv7, little-endian,
# unsigned char), with Debian's g++-arm-linux-gnueabihf and libc6-dev-armhf-cross:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# Its programs run under qemu-arm-static (see toolchain-debian-cross.cmake).

set(UPNP_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
