/*
 * Flushes standard output and turns a failed write into exit code 1.
 */
#include "toolkit/output_written.h"

#include <iostream>
#include <string>

int outputWritten(std::string_view program, int code) {
    // Buffered text may fail only here, so the check follows.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << (std::string(program) + ": cannot write to standard output\n") << std::flush;
        return 1;
    }
    return code;
}
