// The runtime's side of the API's enums, which have no fixed underlying type: a caller or a
// scenario may use any 32-bit value, named or not, so values cross as their bytes and are never
// loaded as the enum. An argument's value is read with trackref's own enumCode.
#pragma once

#include <cstdint>
#include <cstring>

#include "trackref/vr/enum_code.h"

namespace vrsim {

/// A result of enum type holding `code`, named by the enum or not; made without a load.
template <typename Enum>
Enum enumOf(int32_t code) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "the API's enums are 32 bits wide");
    return static_cast<Enum>(code);
}

/// Writes `code` into an enum out-parameter, if there is one.
template <typename Enum>
void reportCode(Enum* out, int32_t code) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "the API's enums are 32 bits wide");
    if (out != nullptr) {
        std::memcpy(out, &code, sizeof code);
    }
}

}  // namespace vrsim
