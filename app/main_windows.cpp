// A GUI-subsystem program that never makes a window, so Windows gives it no console either; what
// it prints reaches its standard output only where the starter redirected it.
#include <windows.h>

#include "app/background_process.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return runBackgroundProcess();
}
