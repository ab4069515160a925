// The command line of trackref-register.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tool_options.h"

namespace registrar {

enum class Command { Install, Uninstall, Status, SetClass, Help, Version };

/// What set-class writes: the class of one hand's tracker, given or read from a device.
struct ClassToSet {
    /// The hand's controller role: 1 left, 2 right.
    int32_t handRole = 0;
    /// The class given on the command line; none with --from-device.
    std::optional<int32_t> deviceClass;
    /// The index of the device whose class is written.
    std::optional<uint32_t> fromDevice;
};

struct Options {
    Command command = Command::Help;
    /// The manifest named with --manifest, as given; empty: the one beside the program.
    std::optional<std::string> manifest;
    /// For set-class.
    ClassToSet classToSet;
};

using ParsedOptions = ParsedCommandLine<Options>;

/// Parses the arguments after the program name: one command, and "--manifest PATH" (or
/// "--manifest=PATH") before or after it; set-class takes a hand ("left" or "right") and a
/// class, or "--from-device INDEX" instead of the class. --version stands for a command; --help
/// anywhere asks for the usage, whatever else there is.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace registrar
