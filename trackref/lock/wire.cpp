#include "trackref/lock/wire.h"

namespace one_instance {
namespace {

/// "trk2" in the first four bytes: whatever else answers on the name, a trackref of the earlier
/// format ("trkr") among them, is not taken for this one's.
constexpr uint32_t kMark = 0x326b7274;

void putWord(unsigned char* at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

uint64_t word(const unsigned char* at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    }
    return value;
}

}  // namespace

MessageBytes encode(const Message& message) {
    MessageBytes bytes{};
    putWord(bytes.data(), kMark, 4);
    putWord(bytes.data() + 4, static_cast<uint32_t>(message.kind), 4);
    putWord(bytes.data() + 8, message.stamp.clock, 8);
    putWord(bytes.data() + 16, message.stamp.tieBreaker, 8);
    return bytes;
}

bool decode(const MessageBytes& bytes, Message& message) {
    if (word(bytes.data(), 4) != kMark) {
        return false;
    }
    const uint64_t kind = word(bytes.data() + 4, 4);
    if (kind < static_cast<uint32_t>(MessageKind::greeting) ||
        kind > static_cast<uint32_t>(MessageKind::newerTakesOver)) {
        return false;
    }
    message.kind = static_cast<MessageKind>(kind);
    message.stamp.clock = word(bytes.data() + 8, 8);
    message.stamp.tieBreaker = word(bytes.data() + 16, 8);
    return true;
}

}  // namespace one_instance
