# What only the Debian package holds, done on its staged files between staging and packing
# (CPack runs it as CPACK_PRE_BUILD_SCRIPTS): the programs are stripped as Debian strips its own
# (symbols, debugging sections, and the .comment and .note sections a release does not need),
# and the lintian overrides are added. A plain `cmake --install` gets neither.
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "The package has no maintainer (\"${CPACK_DEBIAN_PACKAGE_MAINTAINER}\"): "
                      "configure with -DTARVIL_MAINTAINER=\"Name <address>\".")
endif()
set(staged_usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB staged_programs LIST_DIRECTORIES false "${staged_usr}/bin/*")
if(NOT staged_programs)
  message(FATAL_ERROR "No program to strip in ${staged_usr}/bin.")
endif()
foreach(program ${staged_programs})
  execute_process(COMMAND "${CPACK_TARVIL_STRIP}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not strip ${program}.")
  endif()
endforeach()
file(MAKE_DIRECTORY "${staged_usr}/share/lintian/overrides")
configure_file("${CPACK_TARVIL_LINTIAN_OVERRIDES}"
               "${staged_usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY)
