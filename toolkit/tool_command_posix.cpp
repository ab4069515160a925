#include <unistd.h>

#include <vector>

#include "toolkit/tool_command.h"

namespace {

/// `text` as one word for a POSIX shell: as it is when it holds nothing a shell reads otherwise,
/// else between single quotes.
std::string shellWord(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789/._-+:@%,") == std::string::npos;
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

}  // namespace

std::string ownExecutablePath() {
    // readlink does not say when the buffer was too small, only that it filled it.
    for (size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return "";
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
    }
    return "";
}

std::vector<std::string> toolCommand(const std::string& name, const std::string& arguments) {
    const std::string tool = toolBesideThisProgram(name);
    if (tool.empty()) {
        return {};
    }
    return {shellWord(tool) + " " + arguments};
}
