#include <iostream>
#include <string>
#include <vector>

#include "register/register_program.h"
#include "toolkit/closed_output.h"
#include "toolkit/output_written.h"

int main(int argc, char** argv) {
    keepClosedOutputsUnwritable();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return outputWritten("trackref-register",
                         steamvr::runRegisterProgram(arguments, std::cout, std::cerr));
}
