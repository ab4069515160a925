/*
 * Holds a console open until a key is pressed, after checking that no other process shares it and
 * that input and output both are consoles.
 */
#include <windows.h>

#include "toolkit/console_window.h"

void waitForAKeyInAConsoleOfItsOwn() {
    DWORD attached[2];
    // Two entries are enough: when more processes are attached, the call returns their number,
    // which is not 1 either.
    if (GetConsoleProcessList(attached, 2) != 1) {
        return;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode)) {
        return;
    }
    const wchar_t prompt[] = L"\r\nPress a key to close this window.";
    DWORD written = 0;
    WriteConsoleW(output, prompt, static_cast<DWORD>(sizeof prompt / sizeof prompt[0] - 1),
                  &written, nullptr);
    // Drops keys pressed before the prompt, which would otherwise close the window at once.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        // Skips key releases, mouse and focus events.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            break;
        }
    }
}
