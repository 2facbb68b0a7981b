# Checks that every version a manual page names (its .TH footer, the --version example) is
# the version of this build, which CHANGELOG.md's latest released section gives.
#   cmake -DMAN_DIR=<man sources> -DVERSION=<version> -P check_man_version.cmake

file(GLOB pages ${MAN_DIR}/*.[1-8])
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${MAN_DIR}")
endif()
foreach(page IN LISTS pages)
  file(READ ${page} text)
  if(NOT text MATCHES "\n\\.TH [^\n]*\"upnp-importers ${VERSION}\"")
    message(FATAL_ERROR "${page}: the .TH line does not name upnp-importers ${VERSION}")
  endif()
  string(REGEX MATCHALL "[0-9]+\\.[0-9]+\\.[0-9]+" versions "${text}")
  foreach(named IN LISTS versions)
    if(NOT named STREQUAL VERSION)
      message(FATAL_ERROR "${page} names version ${named}, not ${VERSION}")
    endif()
  endforeach()
endforeach()
