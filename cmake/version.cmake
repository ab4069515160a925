# The project's version, from project(), for the programs that print it.
# Generated headers are included by the folder of their template: "cmake/trackref_version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/trackref_version.h.in
  ${CMAKE_BINARY_DIR}/generated/cmake/trackref_version.h @ONLY)
# What prints the version links this, so that the use shows; the folder of generated headers is
# an include root of every target (the top CMakeLists.txt).
add_library(trackref_version INTERFACE)
