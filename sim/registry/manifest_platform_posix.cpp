/*
 * Returns a string literal, so callers never free the pointer.
 */
#include "sim/registry/manifest_platform.h"

namespace vrsim {

const char* manifestBinaryPathMember() {
    return "binary_path_linux";
}

}  // namespace vrsim
