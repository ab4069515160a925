// The command line of trackref-register.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/tool_options.h"

namespace registrar {

enum class Command { Install, Uninstall, Status, Help, Version };

struct Options {
    Command command = Command::Help;
    /// The manifest named with --manifest, as given; empty: the one beside the program.
    std::optional<std::string> manifest;
};

using ParsedOptions = ParsedCommandLine<Options>;

/// Parses the arguments after the program name: one command, and "--manifest PATH" (or
/// "--manifest=PATH") before or after it. --version stands for a command; --help anywhere
/// asks for the usage, whatever else there is.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace registrar
