// How the tools take their command lines.
#pragma once

#include <optional>
#include <string>
#include <utility>

/// A command line as a tool parsed it: its options, or why there are none.
template <typename Options>
struct ParsedCommandLine {
    /// Empty when the arguments are wrong; `error` says why then.
    std::optional<Options> options;
    std::string error;

    static ParsedCommandLine accepted(Options parsed) { return {std::move(parsed), ""}; }
    static ParsedCommandLine refused(std::string why) { return {std::nullopt, std::move(why)}; }
};

/// How every tool refuses an option it does not know: "unknown option '--x'", the option as
/// terminalSafe writes it. The tool puts its name before it, and exits 2.
std::string unknownOption(const std::string& option);

/// How a tool that takes no such argument refuses one that is no option:
/// "unexpected argument 'x'", terminal-safe.
std::string unexpectedArgument(const std::string& argument);
