/*
 * Words the refusals of command-line arguments, escaping the user's text before it reaches a
 * terminal.
 */
#include "toolkit/tool_options.h"

#include "toolkit/terminal_text.h"

std::string unknownOption(const std::string& option) {
    return "unknown option '" + terminalSafe(option) + "'";
}

std::string unexpectedArgument(const std::string& argument) {
    return "unexpected argument '" + terminalSafe(argument) + "'";
}
