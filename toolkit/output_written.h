// A tool's exit once what it printed on standard output has, or has not, reached it.
#pragma once

#include <string_view>

/// `code`, once what was written to standard output has reached it; 1 (the tools' failure) with
/// "<program>: cannot write to standard output" on standard error when it could not be written
/// (a full disk, a closed output, a reader that has gone).
int outputWritten(std::string_view program, int code);
