# The resources every Windows program carries: a version block (the fixed part and the string
# table, built from the project() line) and the application manifest. A program gets them with
# tarvil_add_windows_resources(<target> "<description>").
enable_language(RC)

function(tarvil_add_windows_resources target description)
  # Text of the string table goes between double quotes, where a quote would end it early.
  if(description MATCHES "\"")
    message(FATAL_ERROR "The description of ${target} may not hold a double quote.")
  endif()
  set(TARVIL_RESOURCE_NAME ${target})
  set(TARVIL_RESOURCE_DESCRIPTION "${description}")
  set(TARVIL_RESOURCE_COMPANY "The Tarvil developers")
  set(TARVIL_RESOURCE_COPYRIGHT "Copyright (c) 2026 The Tarvil developers, MIT licence")
  set(TARVIL_RESOURCE_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/program.manifest)
  set(resource_script ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/program_resources.rc.in ${resource_script} @ONLY)
  target_sources(${target} PRIVATE ${resource_script})
  # The script names the manifest by its path: a changed manifest compiles the script again.
  set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS
                              ${TARVIL_RESOURCE_MANIFEST})
endfunction()
