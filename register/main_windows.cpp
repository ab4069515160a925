// The wide entry: Windows hands over the arguments in UTF-16, and the paths among them may hold
// any character. The console shows the UTF-8 this program prints while it runs.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "register/register_program.h"
#include "toolkit/console_window.h"
#include "toolkit/unwritable_output.h"
#include "toolkit/utf8_windows.h"

int wmain(int argc, wchar_t** argv) {
    failWritesToUnwritableOutput();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(utf8FromWide(argv[i]));
    }
    const UINT consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0) {
        SetConsoleOutputCP(CP_UTF8);
    }
    const int status = registrar::runRegisterProgram(arguments);
    std::cerr.flush();
    std::cout.flush();
    waitForAKeyInAConsoleOfItsOwn();
    if (consoleCodePage != 0) {
        SetConsoleOutputCP(consoleCodePage);
    }
    return status;
}
