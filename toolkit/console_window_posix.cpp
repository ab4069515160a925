#include "toolkit/console_window.h"

// A terminal stays open when its program ends.
void waitForAKeyInAConsoleOfItsOwn() {}
