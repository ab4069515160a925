// Strings that the runtime writes into a caller's buffer, read without trusting it: every buffer
// is bounded, a buffer too small is read again larger up to a cap, and nothing past a buffer is
// ever read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// What one read of the runtime into a buffer came to.
struct BufferUse {
    /// The runtime's error code for the read; 0 for none.
    int32_t error = 0;
    /// The buffer did not hold the whole string: read again larger.
    bool tooSmall = false;
    /// The size the runtime asks for; 0 when it does not say.
    uint32_t needed = 0;
};

struct BoundedString {
    /// None after an error, or when the string is too long to read.
    std::optional<std::string> value;
    /// The error code of the last read.
    int32_t error = 0;
    /// The runtime asked for more than the cap; nothing was read.
    bool tooLong = false;
};

/// The text in a buffer up to its first NUL, or all of it when it has none; a text that fills
/// the buffer, which may have cut it, ends on a character boundary.
std::string textInBuffer(const char* buffer, uint32_t size);

/// True when the text in the buffer reaches its end, so that the runtime may have cut it.
bool textFillsBuffer(const char* buffer, uint32_t size);

/// Reads a string with `read(buffer, size)`, which gives the runtime a buffer of `size` bytes and
/// says what came of it. The first buffer has `firstSize` bytes; while the read says it was too
/// small, the next has what the runtime asks for, or twice as much when it asks for no more than
/// it had (a runtime that says so is not believed), never more than `cap`, for at most
/// `attempts` reads in all. A runtime that asks for more than `cap` is not read (tooLong). The
/// value is what a read without error left in the buffer.
template <typename Read>
BoundedString readBoundedString(Read&& read, uint32_t firstSize, uint32_t cap, int attempts) {
    BoundedString result;
    uint32_t size = std::min(firstSize, cap);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::vector<char> buffer(size, '\0');
        const BufferUse use = read(buffer.data(), size);
        result.error = use.error;
        if (use.tooSmall) {
            if (use.needed > cap) {
                result.tooLong = true;
                return result;
            }
            size = use.needed > size ? use.needed : std::min(size * 2, cap);
            continue;
        }
        if (use.error == 0) {
            result.value = textInBuffer(buffer.data(), size);
        }
        return result;
    }
    return result;
}
