#pragma once

// Pieces of a URL connection's proxy choice: reading a local proxy
// auto-configuration script, and a script's bytes as text (the resolver of
// proxy_script_resolver.h fetches, keeps and runs scripts). Internal to
// platform/net. Any thread.

#include <optional>
#include <string>

namespace platform::net {

// The script in a local file, read without blocking (a FIFO gives nothing);
// nullopt when it cannot be read or is too large to be a script.
std::optional<std::string> readAutoConfigurationFile(const std::string& path);

// Script bytes as text: UTF-8 when valid, else ISO Latin 1.
std::string autoConfigurationScriptText(const std::string& bytes);

}  // namespace platform::net
