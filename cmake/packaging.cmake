# The Debian package: the manual page and the documents beside the programs, and CPack's DEB
# settings. scripts/package.sh builds it; the Windows programs go into a .zip instead.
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

# Debian wants the manual page and the changelog compressed at the highest level and without
# the name and time stamp gzip would record.
set(TARVIL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(tarvil_compressed)
foreach(document tarvil.1 changelog)
  add_custom_command(
    OUTPUT ${TARVIL_PACKAGING_OUT}/${document}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIL_PACKAGING_OUT}
    COMMAND ${CMAKE_COMMAND} -E copy ${TARVIL_PACKAGING_DIR}/${document}
            ${TARVIL_PACKAGING_OUT}/${document}
    COMMAND gzip -9nf ${TARVIL_PACKAGING_OUT}/${document}
    DEPENDS ${TARVIL_PACKAGING_DIR}/${document}
    COMMENT "Compressing ${document}"
    VERBATIM)
  list(APPEND tarvil_compressed ${TARVIL_PACKAGING_OUT}/${document}.gz)
endforeach()
add_custom_target(tarvil_documents ALL DEPENDS ${tarvil_compressed})

install(FILES ${TARVIL_PACKAGING_OUT}/tarvil.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARVIL_HAVE_32)
  # tarvil32 takes the same command line and writes the same report: one page serves both.
  file(MAKE_DIRECTORY ${TARVIL_PACKAGING_OUT})
  file(CREATE_LINK tarvil.1.gz ${TARVIL_PACKAGING_OUT}/tarvil32.1.gz SYMBOLIC)
  install(FILES ${TARVIL_PACKAGING_OUT}/tarvil32.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${TARVIL_PACKAGING_DIR}/copyright ${TARVIL_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvil)
set(CPACK_PACKAGE_VENDOR "The Tarvil developers")
set(CPACK_PACKAGE_CONTACT "The Tarvil developers <tarvil@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://tarvil.example.org)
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

The package holds tarvil for x86-64 and tarvil32 for 32-bit x86, built from
the same sources.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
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
