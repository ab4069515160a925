// The API's enums have no fixed underlying type, and a runtime may hand back a value that the
// enum does not name: such a value is read as its bytes, never loaded as a value of the enum.
#pragma once

#include <cstdint>
#include <cstring>

/// The value that an enum of the API holds, an error out-parameter say, as the signed 32-bit
/// value it is.
template <typename Enum>
int32_t enumCode(const Enum& value) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "the API's enums are 32 bits wide");
    int32_t code = 0;
    std::memcpy(&code, &value, sizeof code);
    return code;
}
