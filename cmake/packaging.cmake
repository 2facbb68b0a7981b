# What `cmake --install` puts beside the programs (the manual pages, and the README, the
# copyright notice, the changelogs and radiofeed's example settings under
# share/doc/upnp-importers/, compressed where gzip
# is there), and the Debian package
# that `cpack -G DEB` makes of the same install rules.

include(GNUInstallDirs)

set(UPNP_PACKAGE_NAME upnp-importers)
set(UPNP_PACKAGE_MAINTAINER "upnp-importers authors <maintainers@upnp-importers.invalid>")
set(UPNP_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${UPNP_PACKAGE_NAME})
set(UPNP_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

find_program(UPNP_GZIP gzip)
mark_as_advanced(UPNP_GZIP)

# upnp_gzip_file(<source> <output>): <output> is <source> compressed with gzip -9n (no name or
# time stamp, so the same source gives the same bytes), made again when the source changes.
function(upnp_gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${UPNP_GZIP} -DINPUT=${source} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

# The manual pages, compressed as man(1) and the Debian tools expect when gzip is there.
# plistfeed-base has its page through a link to plistfeed's.
set(UPNP_MAN_PAGES
  man/plistfeed.1
  man/radiofeed.1
  man/importshow.1
  man/upnp-import-files.5
)
set(UPNP_MAN_OUTPUTS)
foreach(page IN LISTS UPNP_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
  if(UPNP_GZIP)
    set(output ${UPNP_PACKAGING_DIR}/man/${name}.gz)
    upnp_gzip_file(${PROJECT_SOURCE_DIR}/${page} ${output})
    list(APPEND UPNP_MAN_OUTPUTS ${output})
  else()
    set(output ${PROJECT_SOURCE_DIR}/${page})
  endif()
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
if(UPNP_GZIP)
  set(base_page_link plistfeed-base.1.gz)
else()
  set(base_page_link plistfeed-base.1)
endif()
string(REPLACE "plistfeed-base" "plistfeed" base_page_target ${base_page_link})
file(MAKE_DIRECTORY ${UPNP_PACKAGING_DIR}/man)
file(CREATE_LINK ${base_page_target} ${UPNP_PACKAGING_DIR}/man/${base_page_link} SYMBOLIC)
install(FILES ${UPNP_PACKAGING_DIR}/man/${base_page_link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright notice in the machine-readable form of Debian's copyright files, holding the
# licence text of LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
string(REGEX REPLACE "^MIT License\n\n" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${UPNP_PACKAGING_DIR}/copyright.new
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${UPNP_PACKAGE_NAME}\n"
  "Upstream-Contact: ${UPNP_PACKAGE_MAINTAINER}\n"
  "Source: ${PROJECT_HOMEPAGE_URL}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the upnp-importers authors\n"
  "License: Expat\n"
  " ${license_text}\n")
# Rewritten only when it changes, so that an unchanged notice does not make the package again.
configure_file(${UPNP_PACKAGING_DIR}/copyright.new ${UPNP_PACKAGING_DIR}/copyright COPYONLY)

# The package's own changelog in Debian's form: one entry for this version, dated as the
# version's entry in CHANGELOG.md (which holds the changes themselves).
set(UPNP_PACKAGE_RELEASE 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md version_heading
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(version_heading MATCHES "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2} + 0")
  math(EXPR day "${CMAKE_MATCH_3} + 0")
else()
  message(WARNING "CHANGELOG.md has no dated entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"")
  string(TIMESTAMP year "%Y" UTC)
  string(TIMESTAMP month "%m" UTC)
  string(TIMESTAMP day "%d" UTC)
  math(EXPR month "${month} + 0")
  math(EXPR day "${day} + 0")
endif()
# The day of the week (Sakamoto's method), 0 for Sunday.
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR offset_index "${month} - 1")
list(GET month_offsets ${offset_index} month_offset)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${year} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${month_offset} + ${day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${offset_index} month_name)
if(day LESS 10)
  set(day "0${day}")
endif()
file(WRITE ${UPNP_PACKAGING_DIR}/changelog.Debian.new
  "${UPNP_PACKAGE_NAME} (${PROJECT_VERSION}-${UPNP_PACKAGE_RELEASE}) unstable; urgency=medium\n"
  "\n"
  "  * Package of upnp-importers ${PROJECT_VERSION}; its changes are in changelog.gz.\n"
  "\n"
  " -- ${UPNP_PACKAGE_MAINTAINER}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
configure_file(${UPNP_PACKAGING_DIR}/changelog.Debian.new ${UPNP_PACKAGING_DIR}/changelog.Debian
               COPYONLY)

# The README is compressed like the changelogs, as Debian wants documents of more than 4 kB.
set(UPNP_DOC_FILES ${UPNP_PACKAGING_DIR}/copyright)
if(UPNP_GZIP)
  upnp_gzip_file(${PROJECT_SOURCE_DIR}/README.md ${UPNP_PACKAGING_DIR}/README.md.gz)
  list(APPEND UPNP_DOC_FILES ${UPNP_PACKAGING_DIR}/README.md.gz)
  list(APPEND UPNP_MAN_OUTPUTS ${UPNP_PACKAGING_DIR}/README.md.gz)
  upnp_gzip_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${UPNP_PACKAGING_DIR}/changelog.gz)
  upnp_gzip_file(${UPNP_PACKAGING_DIR}/changelog.Debian ${UPNP_PACKAGING_DIR}/changelog.Debian.gz)
  list(APPEND UPNP_DOC_FILES ${UPNP_PACKAGING_DIR}/changelog.gz
       ${UPNP_PACKAGING_DIR}/changelog.Debian.gz)
  list(APPEND UPNP_MAN_OUTPUTS ${UPNP_PACKAGING_DIR}/changelog.gz
       ${UPNP_PACKAGING_DIR}/changelog.Debian.gz)
else()
  list(APPEND UPNP_DOC_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
       ${UPNP_PACKAGING_DIR}/changelog.Debian)
endif()
# radiofeed's commented example settings, for an administrator to copy to
# /etc/upnp-importers/radiofeed.conf.
list(APPEND UPNP_DOC_FILES ${PROJECT_SOURCE_DIR}/importers/radio/radiofeed.conf.example)
install(FILES ${UPNP_DOC_FILES} DESTINATION ${UPNP_PACKAGE_DOC_DIR})
add_custom_target(compressed_docs ALL DEPENDS ${UPNP_MAN_OUTPUTS})

# The Debian package. Its dependencies are worked out from the programs by dpkg-shlibdeps: a
# release build with the static runtime needs libc6 only.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${UPNP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the upnp-importers authors")
set(CPACK_PACKAGE_CONTACT ${UPNP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "content importers for a UPnP media server")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Programs that a UPnP media server starts to turn content kept by other\n"
  "services into import files. plistfeed and plistfeed-base read an iTunes\n"
  "library XML file and write an items file and a playlists file; radiofeed\n"
  "fetches the SHOUTcast station directory and writes a playlists file of\n"
  "radio-station lists; importshow prints those files in readable form.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${UPNP_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UPNP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
