#pragma once

#include <string>
#include <string_view>

namespace platform::threads {

// Run-loop modes are plain names. A source, timer or perform scheduled in a
// mode runs only while its loop runs in that mode.
using RunLoopMode = std::string;

// The mode run() and most callers use.
inline constexpr std::string_view kDefaultRunLoopMode = "DefaultRunLoopMode";

// Not a mode to run in but a set to schedule in: the default mode plus every
// mode added with RunLoop::addCommonMode(). Performs and the main dispatch
// queue use it unless told otherwise.
inline constexpr std::string_view kCommonModes = "CommonRunLoopModes";

}  // namespace platform::threads
