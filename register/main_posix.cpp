#include <string>
#include <vector>

#include "register/register_program.h"
#include "toolkit/unwritable_output.h"

int main(int argc, char** argv) {
    failWritesToUnwritableOutput();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return registrar::runRegisterProgram(arguments);
}
