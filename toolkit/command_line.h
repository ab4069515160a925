// How the tools take their command lines.
#pragma once

#include <optional>
#include <string>

/// A command line as a tool parsed it: its options, or why there are none.
template <typename Options>
struct ParsedCommandLine {
    /// Empty when the arguments are wrong; `error` says why then.
    std::optional<Options> options;
    std::string error;

    static ParsedCommandLine accepted(Options parsed) { return {std::move(parsed), ""}; }
    static ParsedCommandLine refused(std::string why) { return {std::nullopt, std::move(why)}; }
};
