// The command line of trackref-register.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace steamvr {

enum class Command { Install, Uninstall, Status, Help, Version };

struct Options {
    Command command = Command::Help;
    /// The manifest named with --manifest, as given; empty: the one beside the program.
    std::optional<std::string> manifest;
};

struct ParsedOptions {
    /// Empty when the arguments are wrong; `error` says why then.
    std::optional<Options> options;
    std::string error;
};

/// Parses the arguments after the program name: one command, and "--manifest PATH" (or
/// "--manifest=PATH") before or after it. --version stands for a command; --help anywhere
/// asks for the usage, whatever else there is.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace steamvr
