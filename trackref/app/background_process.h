#pragma once

/// The whole life of the process: connects to the VR runtime as a background application, runs
/// the hand watchers and pumps the runtime's events until it asks applications to quit, the
/// system asks it to stop or a newer trackref takes over. Returns the exit code: 0 after an
/// orderly end, 1 when the lock or the connection cannot be had.
int runBackgroundProcess();
