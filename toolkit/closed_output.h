// A standard input, output or error that a tool was started without.
#pragma once

/// Keeps a closed standard input, output or error closed to writing: the first file the process
/// opens later (the runtime's, the client library's, a recording's) would otherwise take its
/// place and get what the tool prints. A write to it fails from now on, as to any output that
/// cannot be written.
void keepClosedOutputsUnwritable();
