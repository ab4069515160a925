/*
 * Holds the flag that threads share, false until the runtime connects.
 */
#include "running.h"

std::atomic<bool> isRunning{false};
