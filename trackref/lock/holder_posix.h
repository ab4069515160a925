// The holder's primitives on Linux: it listens on the lock's name (trackref/lock/name_posix.h),
// and each connection to it is a Unix socket of its own.
#pragma once

#include <memory>

#include "trackref/lock/holder.h"

namespace one_instance {

/// The holder's side over `name`, the listening socket bound to the lock's name, which it owns.
std::unique_ptr<HolderSystem> holderSystemOnName(int name);

}  // namespace one_instance
