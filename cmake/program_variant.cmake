# Build-time program variants. The runtime library and the importers are compiled once per
# program. Two things differ per program and each is decided here, in one place:
#  - behaviour: UPNP_PROGRAM carries the program's number into common/variant.h, which turns
#    it into constexpr values that the code tests with `if constexpr`;
#  - which operations a program contains: each variant is an OBJECT library built from that
#    program's own source list, so every operation on the list ends up in the program,
#    whether or not its main path calls it, and nothing else does.

set(UPNP_PROGRAM_ID_plistfeed 1)
set(UPNP_PROGRAM_ID_plistfeed_base 2)
set(UPNP_PROGRAM_ID_radiofeed 3)

# upnp_add_variant(<name> <program> SOURCES <files...>): OBJECT library <name> compiled for
# <program> (plistfeed, plistfeed_base or radiofeed).
function(upnp_add_variant name program)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT DEFINED UPNP_PROGRAM_ID_${program})
    message(FATAL_ERROR "unknown program variant '${program}'")
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_definitions(${name} PUBLIC UPNP_PROGRAM=${UPNP_PROGRAM_ID_${program}}
                             UPNP_RUN_LOCK_WAIT_SECONDS=${UPNP_RUN_LOCK_WAIT_SECONDS}
                             UPNP_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PUBLIC project_settings project_warnings ${ARG_LINK})
endfunction()
