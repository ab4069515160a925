# The project's version, from project(), for the programs that print it.
# Generated headers are included by the folder of their template: "cmake/trackref_version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${CMAKE_BINARY_DIR}/generated/cmake/trackref_version.h @ONLY)
add_library(trackref_version INTERFACE)
target_include_directories(trackref_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
