#pragma once

#include <condition_variable>
#include <mutex>

namespace platform::threads {

// The locks components name. The standard types are enough: they are not
// copyable or movable, and lock()/unlock()/try_lock() work from any thread
// (unlock only on the thread that locked).
using Lock = std::mutex;
using RecursiveLock = std::recursive_mutex;

// A condition to wait on with a Lock (std::unique_lock<Lock>).
using Condition = std::condition_variable;

}  // namespace platform::threads
