#include <iostream>
#include <string>
#include <vector>

#include "register/register_program.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return steamvr::runRegisterProgram(arguments, std::cout, std::cerr);
}
