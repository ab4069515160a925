// A GUI-subsystem program that never makes a window, so Windows gives it no console either; what
// it prints reaches its standard output only where the starter redirected it.
#include <windows.h>

#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "trackref/app/background_process.h"
#include "trackref/app/help_and_version.h"
#include "trackref/lock/start_stamp.h"

namespace {

/// The arguments, each character outside ASCII as '?': the options that trackref answers are
/// ASCII, and the rest are ignored.
std::vector<std::string> arguments() {
    std::vector<std::string> result;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return result;
    }
    for (int i = 1; i < count; ++i) {
        std::string argument;
        for (const wchar_t* c = wide[i]; *c != L'\0'; ++c) {
            argument += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        result.push_back(argument);
    }
    LocalFree(wide);
    return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Of two trackrefs the later runs: as close to the start as it can be taken.
    takeStartStamp();
    if (answerHelpOrVersion(arguments(), std::cout)) {
        return 0;
    }
    return runBackgroundProcess();
}
