# The Python module `tarvil` (python/): tarvil-scan's objects as dicts, over the scan's own
# library. Built wherever pybind11 and Python's headers are installed (pybind11-dev,
# python3-dev); not in the sanitizer and fuzz builds, whose runtime a Python process lacks.
if(WIN32 OR TARVIL_SANITIZE OR TARVIL_FUZZ)
  return()
endif()
# The system's Python, whose packages (dist-packages) the module is for, before any other on
# the PATH.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(NOT pybind11_FOUND)
  message(STATUS "The Python module is not built: pybind11 is missing (install pybind11-dev "
                 "python3-dev).")
  return()
endif()

# A shared module links the libraries' code, so it is position-independent; without semantic
# interposition the compiler still inlines and specializes across their functions as it does
# for the programs.
set_target_properties(tarvil_core tarvil_sha_digests tarvil_scan
                      PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(tarvil_core PRIVATE -fno-semantic-interposition)
target_compile_options(tarvil_scan PRIVATE -fno-semantic-interposition)

# The schema goes into the module, so that schema() describes the objects of the module it
# comes with wherever that is loaded from (a build folder, the package).
configure_file(${CMAKE_SOURCE_DIR}/scan/tarvil-scan.schema.json
               ${CMAKE_BINARY_DIR}/python/tarvil-scan.schema.json COPYONLY)
file(READ ${CMAKE_BINARY_DIR}/python/tarvil-scan.schema.json TARVIL_SCHEMA_TEXT)
file(WRITE ${CMAKE_BINARY_DIR}/python/scan_schema_text.h.new
     "// Generated from scan/tarvil-scan.schema.json by cmake/python_module.cmake.\n"
     "#pragma once\n"
     "inline constexpr const char* kScanSchemaText = R\"tarvil_schema(${TARVIL_SCHEMA_TEXT})tarvil_schema\";\n")
file(COPY_FILE ${CMAKE_BINARY_DIR}/python/scan_schema_text.h.new
     ${CMAKE_BINARY_DIR}/python/scan_schema_text.h ONLY_IF_DIFFERENT)

pybind11_add_module(tarvil_python MODULE ${CMAKE_SOURCE_DIR}/python/tarvil_module.cpp)
set_target_properties(tarvil_python PROPERTIES OUTPUT_NAME tarvil
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
target_include_directories(tarvil_python PRIVATE ${CMAKE_BINARY_DIR}/python)
target_compile_definitions(tarvil_python PRIVATE TARVIL_PYTHON_VERSION="${PROJECT_VERSION}")
target_compile_options(tarvil_python PRIVATE ${TARVIL_WARNINGS})
target_link_libraries(tarvil_python PRIVATE tarvil_scan)
# Not part of the default install (the tarvil package's files): the python3-tarvil package takes
# it with `cmake --install --component python` (scripts/package.sh).
install(TARGETS tarvil_python LIBRARY DESTINATION lib/python3/dist-packages COMPONENT python
        EXCLUDE_FROM_ALL)
set(TARVIL_PYTHON_MODULE_DIR ${CMAKE_BINARY_DIR}/python)
