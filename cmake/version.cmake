# The release version: the project() line is its one home; the program reads it from a generated
# header and the packages from CMake itself.

# The banner's inner lines are "#", 49 characters, "#": each text is centred in that frame, and
# a text too long for it stops the configuration instead of breaking the frame.
set(TARVIL_BANNER_WIDTH 49)
function(tarvil_banner_line text result)
  string(LENGTH "${text}" text_length)
  if(text_length GREATER TARVIL_BANNER_WIDTH)
    message(FATAL_ERROR "\"${text}\" is longer than the ${TARVIL_BANNER_WIDTH} characters inside "
                        "the usage banner.")
  endif()
  math(EXPR left "(${TARVIL_BANNER_WIDTH} - ${text_length}) / 2")
  math(EXPR right "${TARVIL_BANNER_WIDTH} - ${text_length} - ${left}")
  string(REPEAT " " ${left} left_padding)
  string(REPEAT " " ${right} right_padding)
  set(${result} "#${left_padding}${text}${right_padding}#" PARENT_SCOPE)
endfunction()

# The rights line names the release.
set(TARVIL_RELEASE_NOTICE "Release ${PROJECT_VERSION}, (c) The Tarvil developers")
tarvil_banner_line("${TARVIL_RELEASE_NOTICE}" TARVIL_RELEASE_NOTICE_LINE)

# The product's web address is a setting of the release: whoever publishes one sets it, and a
# build that is given none names none. The usage banner then shows the frame alone on that line
# and the page's footer says only what made it. The address lands in C string literals and in an
# HTML comment, so it is plain printable ASCII without quotes, backslashes or "--".
set(TARVIL_WEB_ADDRESS "" CACHE STRING
    "The product's web address, shown in the usage text and the HTML footer (none by default)")
if(TARVIL_WEB_ADDRESS MATCHES "[^!-~]" OR TARVIL_WEB_ADDRESS MATCHES "[\"\\\\]"
   OR TARVIL_WEB_ADDRESS MATCHES "--")
  message(FATAL_ERROR "TARVIL_WEB_ADDRESS \"${TARVIL_WEB_ADDRESS}\" may hold only printable ASCII "
                      "without blanks, quotes, backslashes or \"--\".")
endif()
tarvil_banner_line("${TARVIL_WEB_ADDRESS}" TARVIL_WEB_ADDRESS_LINE)

# The four numbers of a Windows version block (cmake/windows_resources.cmake); a version without
# a fourth number ends in 0. The report shows them with dots, as "File Version: 1.0.0.0".
set(TARVIL_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
                           ${PROJECT_VERSION_PATCH})
if(PROJECT_VERSION_TWEAK STREQUAL "")
  list(APPEND TARVIL_VERSION_NUMBERS 0)
else()
  list(APPEND TARVIL_VERSION_NUMBERS ${PROJECT_VERSION_TWEAK})
endif()
list(JOIN TARVIL_VERSION_NUMBERS "," TARVIL_VERSION_COMMAS)
list(JOIN TARVIL_VERSION_NUMBERS "." TARVIL_FILE_VERSION)

# Every target below sees the generated folder, the cores of both word sizes and the tests alike.
configure_file(${CMAKE_CURRENT_LIST_DIR}/release_version.h.in
               ${CMAKE_BINARY_DIR}/generated/app/release_version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/web_address.h.in
               ${CMAKE_BINARY_DIR}/generated/report/web_address.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
