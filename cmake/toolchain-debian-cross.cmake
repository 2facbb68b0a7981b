# Cross build for any target of Debian's cross compilers, named by its GNU triplet:
#   cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-debian-cross.cmake \
#         -DUPNP_CROSS_TRIPLET=mips64el-linux-gnuabi64
# (scripts/cross-test installs what that needs, builds and runs the suite). The toolchain
# files of the processors CI tests (toolchain-<arch>.cmake) set the triplet and include this
# one. The compilers, binutils and the target's C library come from Debian's packages
# g++-<triplet> and libc6-dev-<arch>-cross, whose files lie under /usr/<triplet>. Programs of
# the build machine (cmake, the shell) are found as usual; libraries, headers and CMake
# packages only for the target, so that the build machine's GoogleTest is never taken
# (tests/CMakeLists.txt builds one from source instead).
#
# The target's programs run on this machine under qemu's user-mode emulator
# (qemu-<processor>-static, from qemu-user-static), with the target's loader and libraries
# taken from /usr/<triplet>; 32-bit x86 runs natively on x86-64, where the 32-bit loader and
# C++ runtime are installed (libc6-i386, lib32stdc++6). CTest runs every test binary through
# the emulator; the tests that start a built program start it through the same command
# (tests/CMakeLists.txt), since a program started by an emulated one is not emulated by
# itself where the system has no binfmt_misc entry for the processor.

if(NOT UPNP_CROSS_TRIPLET)
  message(FATAL_ERROR "a cross build names its target: -DUPNP_CROSS_TRIPLET=<GNU triplet>, "
                      "such as arm-linux-gnueabihf")
endif()
# The checks that CMake compiles in a project of their own read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPNP_CROSS_TRIPLET)

string(REGEX MATCH "^[^-]+" upnp_cross_cpu "${UPNP_CROSS_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${upnp_cross_cpu})
set(CMAKE_C_COMPILER ${UPNP_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${UPNP_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${UPNP_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu's name for the processor where it is not the triplet's.
if(upnp_cross_cpu MATCHES "^i[3-6]86$")
  set(upnp_qemu_cpu i386)
elseif(upnp_cross_cpu MATCHES "^arm(v[0-9a-z]*)?$")
  set(upnp_qemu_cpu arm)
elseif(upnp_cross_cpu MATCHES "^arm(v[0-9a-z]*)?eb$")
  set(upnp_qemu_cpu armeb)
elseif(upnp_cross_cpu STREQUAL "powerpc")
  set(upnp_qemu_cpu ppc)
elseif(upnp_cross_cpu MATCHES "^powerpc64(le)?$")
  string(REPLACE "powerpc" "ppc" upnp_qemu_cpu ${upnp_cross_cpu})
elseif(upnp_cross_cpu MATCHES "^mips64(el)?$" AND UPNP_CROSS_TRIPLET MATCHES "abin32$")
  string(REPLACE "mips64" "mipsn32" upnp_qemu_cpu ${upnp_cross_cpu})
else()
  set(upnp_qemu_cpu ${upnp_cross_cpu})
endif()

if(upnp_qemu_cpu STREQUAL "i386" AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  unset(CMAKE_CROSSCOMPILING_EMULATOR)
else()
  find_program(UPNP_CROSS_EMULATOR NAMES qemu-${upnp_qemu_cpu}-static qemu-${upnp_qemu_cpu})
  if(NOT UPNP_CROSS_EMULATOR)
    message(FATAL_ERROR "the ${upnp_cross_cpu} build runs its tests under "
                        "qemu-${upnp_qemu_cpu}-static: install qemu-user-static")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPNP_CROSS_EMULATOR} -L /usr/${UPNP_CROSS_TRIPLET})
endif()
