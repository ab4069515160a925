// Standard input, output and error that a tool cannot write to: closed at its start, or a pipe
// whose reader has gone.
#pragma once

/// Called first thing: from then on output that cannot be written is a write that fails, never
/// anything else. A standard input, output or error the tool was started without stays closed
/// to writing, so that the first file the process opens later (the runtime's, the client
/// library's, a recording's) does not take its place and get what the tool prints; and a write
/// to a pipe whose reader has gone fails, where the system would otherwise end the process for
/// it (SIGPIPE).
void failWritesToUnwritableOutput();
