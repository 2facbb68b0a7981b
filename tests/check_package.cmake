# Makes the Debian package of a build tree, unpacks it into a scratch root and runs the
# unpacked programs: plistfeed on the bundled sample library, importshow on what it wrote.
#   cmake -DBINARY_DIR=<build tree> -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch dir>
#         -DCPACK=<cpack> -DVERSION=<version> -DONLY_LIBC=<ON|OFF> -DHARDENED=<ON|OFF>
#         -DFORTIFY_SHOWN=<ON|OFF> [-DSKIP=<reason>] -P check_package.cmake
# Where lintian is installed, a package of a hardened build must give none of its hardening
# tags (but the one of checked calls where the compiler shows none; see tests/CMakeLists.txt).
# Prints "package test skipped: <reason>" (the test's skip expression) where the package
# can not be made here.

if(SKIP)
  message("package test skipped: ${SKIP}")
  return()
endif()
foreach(tool dpkg-deb dpkg-shlibdeps file)
  find_program(tool_path ${tool})
  if(NOT tool_path)
    message("package test skipped: no ${tool} (scripts/install-ci-deps installs it)")
    return()
  endif()
  unset(tool_path CACHE)
  unset(tool_path)
endforeach()

function(run)
  cmake_parse_arguments(ARG "" "WHAT;OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out TIMEOUT 45)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARG_WHAT} failed (${rc}):\n${out}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/out)

run(WHAT "cpack" COMMAND ${CPACK} -G DEB --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)
file(GLOB debs ${WORK_DIR}/package/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages, not one: ${debs}")
endif()

# The control fields.
foreach(field Package Version Maintainer Section Homepage Description Depends)
  run(WHAT "dpkg-deb -f ${field}" COMMAND dpkg-deb -f ${debs} ${field} OUTPUT value)
  string(STRIP "${value}" value)
  if(value STREQUAL "")
    message(FATAL_ERROR "the package has no ${field} field")
  endif()
  set(field_${field} "${value}")
endforeach()
if(NOT field_Package STREQUAL "upnp-importers" OR NOT field_Version MATCHES "^${VERSION}-[0-9]+$")
  message(FATAL_ERROR "package ${field_Package} ${field_Version}, not upnp-importers ${VERSION}-<n>")
endif()
if(NOT field_Depends MATCHES "(^|, )libc6 \\(>= [0-9.]+\\)")
  message(FATAL_ERROR "the package does not depend on libc6: ${field_Depends}")
endif()
if(ONLY_LIBC AND NOT field_Depends MATCHES "^libc6 \\(>= [0-9.]+\\)$")
  message(FATAL_ERROR "a release package must need libc6 only: ${field_Depends}")
endif()

find_program(lintian_path lintian)
if(HARDENED AND lintian_path)
  execute_process(COMMAND ${lintian_path} --no-cfg --display-info ${debs} OUTPUT_VARIABLE tags ERROR_QUIET
                  TIMEOUT 45)
  string(REGEX MATCHALL "[^\n]*hardening-[^\n]*" hardening_tags "${tags}")
  if(NOT FORTIFY_SHOWN)
    list(FILTER hardening_tags EXCLUDE REGEX "hardening-no-fortify-functions")
  endif()
  if(hardening_tags)
    list(JOIN hardening_tags "\n" hardening_tags)
    message(FATAL_ERROR "lintian finds the programs unhardened:\n${hardening_tags}")
  endif()
endif()

set(root ${WORK_DIR}/root)
run(WHAT "dpkg-deb -x" COMMAND dpkg-deb -x ${debs} ${root})
foreach(path
    usr/bin/plistfeed usr/bin/plistfeed-base usr/bin/radiofeed usr/bin/importshow
    usr/share/man/man1/plistfeed.1.gz usr/share/man/man1/plistfeed-base.1.gz
    usr/share/man/man1/radiofeed.1.gz usr/share/man/man1/importshow.1.gz
    usr/share/man/man5/upnp-import-files.5.gz
    usr/share/doc/upnp-importers/copyright usr/share/doc/upnp-importers/changelog.gz
    usr/share/doc/upnp-importers/changelog.Debian.gz
    usr/share/doc/upnp-importers/README.md.gz
    usr/share/doc/upnp-importers/radiofeed.conf.example)
  if(NOT EXISTS ${root}/${path})
    message(FATAL_ERROR "the package holds no ${path}")
  endif()
endforeach()

# The example settings, with a page_url written in, are settings the unpacked radiofeed
# takes: it reads them and logs so before it finds its output directory missing.
file(STRINGS ${root}/usr/share/doc/upnp-importers/radiofeed.conf.example example_url
     REGEX "^#page_url = http://api")
string(REGEX REPLACE "^#" "" example_url "${example_url}")
file(WRITE ${WORK_DIR}/radiofeed.conf "${example_url}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env RADIOFEED_CONFIG=${WORK_DIR}/radiofeed.conf
                        ${root}/usr/bin/radiofeed ${WORK_DIR}/missing -radio 1 -logfile
                        ${WORK_DIR}/radiofeed.log
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 45)
file(READ ${WORK_DIR}/radiofeed.log radiofeed_log)
if(NOT radiofeed_log MATCHES "settings from ${WORK_DIR}/radiofeed.conf\n.*can not write")
  message(FATAL_ERROR "the unpacked radiofeed did not take the example settings:\n${radiofeed_log}")
endif()

run(WHAT "the unpacked plistfeed"
    COMMAND ${root}/usr/bin/plistfeed library.xml ${WORK_DIR}/out ${SOURCE_DIR}/samples)
foreach(name itunes.import.items itunes.import.playlists)
  file(SIZE ${WORK_DIR}/out/${name} size)
  if(size EQUAL 0)
    message(FATAL_ERROR "the unpacked plistfeed wrote an empty ${name}")
  endif()
endforeach()
run(WHAT "the unpacked importshow" COMMAND ${root}/usr/bin/importshow ${WORK_DIR}/out/itunes.import.items
    OUTPUT shown)
if(NOT shown MATCHES "^Item 1\n  Item Class: +13 \\(audio\\)\n")
  message(FATAL_ERROR "the unpacked importshow printed:\n${shown}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
message("package ${debs}: ${field_Depends}")
