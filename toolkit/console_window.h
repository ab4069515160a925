// The console window that Windows gives a tool started by a double click in Explorer: its own,
// and closed the moment the tool ends, before what it said can be read.
#pragma once

/// Where this program's console is its own (no shell started it: Windows counts one process
/// attached) and its input and output are that console, says so and waits for a key. Returns at
/// once anywhere else: in a shell, with output into a file or a pipe (the installer reads the
/// tool's output so), and on Linux.
void waitForAKeyInAConsoleOfItsOwn();
