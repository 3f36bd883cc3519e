# The release version: the project() line is its one home; the program reads it from a generated
# header and the packages from CMake itself.

# The banner's rights line names the release. It must keep the frame of the banner's other lines,
# "#", 49 characters, "#", so the text is centred here and a version too long for it stops the
# configuration instead of breaking the frame.
set(TARVIL_BANNER_WIDTH 49)
set(TARVIL_RELEASE_NOTICE "Release ${PROJECT_VERSION}, (c) The Tarvil developers")
string(LENGTH "${TARVIL_RELEASE_NOTICE}" notice_length)
if(notice_length GREATER TARVIL_BANNER_WIDTH)
  message(FATAL_ERROR "The release notice \"${TARVIL_RELEASE_NOTICE}\" is longer than the "
                      "${TARVIL_BANNER_WIDTH} characters inside the usage banner.")
endif()
math(EXPR notice_left "(${TARVIL_BANNER_WIDTH} - ${notice_length}) / 2")
math(EXPR notice_right "${TARVIL_BANNER_WIDTH} - ${notice_length} - ${notice_left}")
string(REPEAT " " ${notice_left} notice_left_padding)
string(REPEAT " " ${notice_right} notice_right_padding)
set(TARVIL_RELEASE_NOTICE_LINE
    "#${notice_left_padding}${TARVIL_RELEASE_NOTICE}${notice_right_padding}#")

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
include_directories(${CMAKE_BINARY_DIR}/generated)
