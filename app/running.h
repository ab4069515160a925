#pragma once

#include <atomic>

/// Whether the system runs: raised after the runtime connection stands, before the watchers
/// start; cleared on the runtime's quit event. Only the process entry writes it.
extern std::atomic<bool> isRunning;
