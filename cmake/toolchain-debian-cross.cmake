# The part that every cross build with one of Debian's cross compilers shares; a toolchain
# file sets CMAKE_SYSTEM_PROCESSOR and UPNP_CROSS_TRIPLET (the GNU triplet of the target,
# such as s390x-linux-gnu) and includes it. The compilers, binutils and the target's C
# library come from Debian's packages g++-<triplet> and libc6-dev-<arch>-cross, whose files
# lie under /usr/<triplet>. Programs of the build machine (cmake, the shell) are found as
# usual; libraries, headers and CMake packages only for the target, so that the build
# machine's GoogleTest is never taken (tests/CMakeLists.txt builds one from source instead).

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${UPNP_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${UPNP_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${UPNP_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
