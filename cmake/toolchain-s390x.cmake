# Cross build for 64-bit IBM Z (s390x, big-endian), with Debian's g++-s390x-linux-gnu and
# libc6-dev-s390x-cross:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake
# Its programs run on another processor under qemu's user-mode emulator (qemu-user-static),
# with the target's loader and libraries taken from /usr/s390x-linux-gnu. CTest runs every
# test binary through it; the tests that start a built program start it through the same
# command (tests/CMakeLists.txt), since a program started by an emulated one is not
# emulated by itself where the system has no binfmt_misc entry for the processor.

set(CMAKE_SYSTEM_PROCESSOR s390x)
set(UPNP_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
find_program(UPNP_QEMU_S390X NAMES qemu-s390x-static qemu-s390x)
if(NOT UPNP_QEMU_S390X)
  message(FATAL_ERROR "the s390x build runs its tests under qemu-s390x-static: install qemu-user-static")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${UPNP_QEMU_S390X} -L /usr/${UPNP_CROSS_TRIPLET})
