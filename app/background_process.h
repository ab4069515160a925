#pragma once

/// The whole life of the process: connects to the VR runtime as a background application, runs
/// the hand watchers and pumps the runtime's events until it asks applications to quit.
/// Returns the exit code: 0 after an orderly quit, 1 when the connection fails.
int runBackgroundProcess();
