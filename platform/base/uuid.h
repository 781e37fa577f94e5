#pragma once

#include <string>

namespace platform::base {

// A random (version 4) UUID in upper-case canonical form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), from the secure random
// generator. Any thread.
std::string makeUuidString();

}  // namespace platform::base
