# Flags shared by every target: one INTERFACE target for the language settings,
# one for warnings and sanitizers.

add_library(project_settings INTERFACE)
target_compile_features(project_settings INTERFACE cxx_std_20)
target_include_directories(project_settings INTERFACE ${PROJECT_SOURCE_DIR})

# 64-bit file sizes, offsets and inode numbers on every processor: a 32-bit build then opens
# and reads a library of 2 GiB and more, writes files past 2 GiB, and lists directories whose
# inode numbers pass 32 bits. Set for the whole directory tree rather than on the INTERFACE
# target, so that every target compiled here (GoogleTest built from source in a cross build
# too) agrees on the layout of struct stat and off_t.
add_compile_definitions(_FILE_OFFSET_BITS=64)

# UPNP_PORTABLE_SCAN=ON: the scanner's byte searches take the portable word-at-a-time kernels
# on every processor, also where SSE2 or AVX2 would be chosen.
if(UPNP_PORTABLE_SCAN)
  target_compile_definitions(project_settings INTERFACE UPNP_SCAN_PORTABLE)
endif()

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wshadow -Wformat=2
                       $<$<BOOL:${UPNP_WERROR}>:-Werror>)
if(UPNP_SANITIZE)
  set(UPNP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
  target_compile_options(project_warnings INTERFACE ${UPNP_SANITIZER_FLAGS})
  target_link_options(project_warnings INTERFACE ${UPNP_SANITIZER_FLAGS})
endif()

# A hardened build in every build type but None, whose flags are the distribution's own
# (dpkg-buildflags): every object compiled with the strong stack protector and as
# position-independent code, every program linked position-independent with its relocations
# read-only and bound at start. The C library's checked calls (_FORTIFY_SOURCE=2) need the
# optimiser and do not go with the sanitizers' own checks, so an optimised build without
# sanitizers has them. Each flag is taken where the compiler and linker take it without a
# warning (a compiler without a stack protector warns of the flag on every file): the
# UPNP_HAVE_* results say which, and the hardening checks of tests/ expect those.
string(TOUPPER "${CMAKE_BUILD_TYPE}" UPNP_BUILD_TYPE)
if(UPNP_BUILD_TYPE STREQUAL "NONE")
  set(UPNP_HARDENING OFF)
else()
  set(UPNP_HARDENING ON)
endif()
if(UPNP_HARDENING AND NOT UPNP_SANITIZE AND UPNP_BUILD_TYPE MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  set(UPNP_FORTIFY ON)
else()
  set(UPNP_FORTIFY OFF)
endif()
set(UPNP_HAVE_STACK_PROTECTOR OFF)
set(UPNP_HAVE_PIE OFF)
set(UPNP_HAVE_RELRO_NOW OFF)
if(UPNP_HARDENING)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)
  include(CheckPIESupported)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(-fstack-protector-strong UPNP_CXX_STACK_PROTECTOR)
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" UPNP_LINKER_RELRO_NOW)
  unset(CMAKE_REQUIRED_FLAGS)
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  set(UPNP_HAVE_STACK_PROTECTOR ${UPNP_CXX_STACK_PROTECTOR})
  set(UPNP_HAVE_PIE ${CMAKE_CXX_LINK_PIE_SUPPORTED})
  set(UPNP_HAVE_RELRO_NOW ${UPNP_LINKER_RELRO_NOW})
endif()
if(UPNP_HAVE_STACK_PROTECTOR)
  target_compile_options(project_settings INTERFACE -fstack-protector-strong)
endif()
if(UPNP_HAVE_PIE)
  # The project's objects are compiled -fPIE (not -fPIC, which shared libraries need): code
  # for a program, which may bind its own symbols at once. Targets that do not take
  # project_settings (GoogleTest built from source) are made position-independent where they
  # are added.
  set(shared_library "$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>")
  target_compile_options(project_settings INTERFACE
                         $<$<NOT:${shared_library}>:-fPIE>)
  target_link_options(project_settings INTERFACE
                      $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
endif()
if(UPNP_HAVE_RELRO_NOW)
  target_link_options(project_settings INTERFACE LINKER:-z,relro,-z,now)
endif()
if(UPNP_FORTIFY)
  # -U first: a compiler that defines the macro itself would warn of a second definition.
  target_compile_options(project_settings INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()

# Link options of a deliverable program: at run time it needs nothing but the C library.
function(upnp_program_link_options target)
  if(UPNP_STATIC_RUNTIME AND NOT UPNP_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
