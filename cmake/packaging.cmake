# The Debian package: the manual pages and the documents beside the programs, the release's
# settings, and CPack's DEB settings. scripts/package.sh builds it (from SOURCE_DATE_EPOCH, so
# that one commit gives one package); the Windows programs go into a .zip instead.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(TARVIL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The changelog's newest entry must be the release being built, or the package would describe
# another one. The number itself stays on the project() line.
file(STRINGS ${TARVIL_PACKAGING_DIR}/changelog changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^tarvil \\(([^)]+)\\)" changelog_head "${changelog_head}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog starts with version \"${CMAKE_MATCH_1}\", the project "
                      "is ${PROJECT_VERSION}: add a changelog entry for ${PROJECT_VERSION}.")
endif()

# Settings of the release, which whoever publishes it sets once (cmake -D..., or the arguments of
# scripts/package.sh). The maintainer is "Name <address>"; by default Debian's DEBFULLNAME and
# DEBEMAIL, else the author of the last commit: nothing here invents an address.
set(TARVIL_MAINTAINER "" CACHE STRING
    "The package's maintainer, \"Name <address>\" (default: DEBFULLNAME <DEBEMAIL>, or else the \
author of the last commit)")
set(TARVIL_PACKAGE_MAINTAINER "${TARVIL_MAINTAINER}")
if(TARVIL_PACKAGE_MAINTAINER STREQUAL "" AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(TARVIL_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
if(TARVIL_PACKAGE_MAINTAINER STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>"
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE TARVIL_PACKAGE_MAINTAINER
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
# Only the package needs one, so a build without it is refused there (cmake/package_staging.cmake).

# The manual pages, one per program: a program that shares another's page gets a link to it
# (tarvil32 takes tarvil's command line and writes the same report). A new program adds its page
# here.
set(TARVIL_MANUAL_PAGES tarvil.1)
set(TARVIL_MANUAL_PAGE_LINKS)
if(TARVIL_HAVE_32)
  list(APPEND TARVIL_MANUAL_PAGE_LINKS tarvil32.1=tarvil.1)
endif()
if(TARGET tarvil-scan)
  list(APPEND TARVIL_MANUAL_PAGES tarvil-scan.1)
endif()

# The pages and the changelog take the release's version and maintainer. Debian wants them
# compressed at the highest level and without the name and time stamp gzip would record.
set(TARVIL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(tarvil_compressed)
foreach(document ${TARVIL_MANUAL_PAGES} changelog)
  configure_file(${TARVIL_PACKAGING_DIR}/${document} ${TARVIL_PACKAGING_OUT}/configured/${document}
                 @ONLY)
  add_custom_command(
    OUTPUT ${TARVIL_PACKAGING_OUT}/${document}.gz
    COMMAND gzip -9n < ${TARVIL_PACKAGING_OUT}/configured/${document}
            > ${TARVIL_PACKAGING_OUT}/${document}.gz
    DEPENDS ${TARVIL_PACKAGING_OUT}/configured/${document}
    COMMENT "Compressing ${document}")
  list(APPEND tarvil_compressed ${TARVIL_PACKAGING_OUT}/${document}.gz)
endforeach()
add_custom_target(tarvil_documents ALL DEPENDS ${tarvil_compressed})

foreach(page ${TARVIL_MANUAL_PAGES})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${TARVIL_PACKAGING_OUT}/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
foreach(link ${TARVIL_MANUAL_PAGE_LINKS})
  string(REPLACE "=" ";" link ${link})
  list(GET link 0 page)
  list(GET link 1 target)
  string(REGEX MATCH "[0-9]$" section ${page})
  file(MAKE_DIRECTORY ${TARVIL_PACKAGING_OUT})
  file(CREATE_LINK ${target}.gz ${TARVIL_PACKAGING_OUT}/${page}.gz SYMBOLIC)
  install(FILES ${TARVIL_PACKAGING_OUT}/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
install(FILES ${TARVIL_PACKAGING_DIR}/copyright ${TARVIL_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The JSON Schema of tarvil-scan's objects, for the programs that load them to check them with.
install(FILES ${CMAKE_SOURCE_DIR}/scan/tarvil-scan.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvil)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvil)
set(CPACK_PACKAGE_VENDOR "The Tarvil developers")
set(CPACK_PACKAGE_CONTACT "${TARVIL_PACKAGE_MAINTAINER}")
# A package without a web address has no Homepage field.
if(NOT TARVIL_WEB_ADDRESS STREQUAL "")
  set(CPACK_PACKAGE_HOMEPAGE_URL "${TARVIL_WEB_ADDRESS}")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVIL_WEB_ADDRESS}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dump the headers of a Portable Executable file")
# No line of the text may start with a dot: dpkg takes such a line for a control statement.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarvil writes a readable report of one Portable Executable file (an
executable, DLL, driver or EFI image): its MD5 digest, file attributes and
times, the fixed part of the version resource, the PE headers, sections, load
configuration, imported DLLs and functions, alternate data streams (extended
attributes on Linux) and resources. The report goes to the console, to a
UTF-16 text file or to an HTML page.

It is written for reverse engineers and malware analysts who look at files
they do not trust: the file is only read, every read is bounds-checked, and a
truncated or hostile file is reported as far as it can be read.

tarvil-scan gives the same facts, typed, for a whole collection: it walks
directories or reads lists of paths and writes one JSON object per file
(JSON Lines), scanning several files at a time.

The package holds tarvil for x86-64 and tarvil32 for 32-bit x86, built from
the same sources, and tarvil-scan.")
# What only the package holds is done on its staged files (cmake/package_staging.cmake): the
# programs are stripped as Debian strips them, the .comment and .note sections included, and the
# lintian overrides (the tags the package still earns, each with its reason) join them.
set(CPACK_STRIP_FILES OFF)
set(CPACK_TARVIL_STRIP "${CMAKE_STRIP}")
set(CPACK_TARVIL_LINTIAN_OVERRIDES ${TARVIL_PACKAGING_DIR}/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVIL_PACKAGE_MAINTAINER}")
# The C++ runtime is linked in, so dpkg-shlibdeps finds only the C library of each program:
# libc6 for tarvil, libc6-i386 for tarvil32.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARVIL_HAVE_32)
  # tarvil32 is resolved against the 32-bit C library of this architecture, libc6-i386, and not
  # against a libc6:i386 that a multiarch machine may also have installed; the package depends on
  # what an amd64 system can give it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/lib32 /lib32)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
