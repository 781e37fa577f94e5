#pragma once

// One sysfs attribute, read whole (they are a line of text), trailing
// white space dropped. Any thread; nullopt when it cannot be read.

#include <optional>
#include <string>

namespace platform::device {

std::optional<std::string> readSysfsAttribute(const std::string& path);
// The attribute as a finite number.
std::optional<double> readSysfsNumber(const std::string& path);

}  // namespace platform::device
