#include "toolkit/bounded_string.h"

namespace {

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The bytes of the UTF-8 sequence that `byte` starts; 1 for a byte that starts none.
size_t sequenceLength(char byte) {
    const auto lead = static_cast<unsigned char>(byte);
    return (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
}

/// Drops a character that the end of the buffer cut short.
void dropCutCharacter(std::string& text) {
    size_t start = text.size();
    while (start > 0 && text.size() - start < 4 && isContinuation(text[start - 1])) {
        --start;
    }
    if (start > 0 && text.size() - (start - 1) < sequenceLength(text[start - 1])) {
        text.resize(start - 1);
    }
}

}  // namespace

bool textFillsBuffer(const char* buffer, uint32_t size) {
    const char* end = std::find(buffer, buffer + size, '\0');
    return end == buffer + size || end + 1 == buffer + size;
}

std::string textInBuffer(const char* buffer, uint32_t size) {
    std::string text(buffer, std::find(buffer, buffer + size, '\0'));
    if (textFillsBuffer(buffer, size)) {
        dropCutCharacter(text);
    }
    return text;
}
