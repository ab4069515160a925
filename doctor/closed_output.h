// A standard output or error that the doctor was started without.
#pragma once

namespace doctor {

/// Keeps a closed standard input, output or error closed to writing: the first file the process
/// opens later (the runtime's, the client library's) would otherwise take its place and get the
/// report. A write to it fails from now on, as to any output that cannot be written.
void keepClosedOutputsUnwritable();

}  // namespace doctor
