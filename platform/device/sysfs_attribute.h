#pragma once

// Reading sysfs: one attribute, read whole (they are a line of text),
// trailing white space dropped; the devices of a class folder. Any thread;
// nothing when it cannot be read.

#include <optional>
#include <string>
#include <vector>

namespace platform::device {

std::optional<std::string> readSysfsAttribute(const std::string& path);
// The attribute as a finite number.
std::optional<double> readSysfsNumber(const std::string& path);
// The paths of the entries of `folder` whose names start with `prefix`
// ("iio:device", "BAT"), sorted; none when it cannot be read.
std::vector<std::string> sysfsEntries(const std::string& folder, const std::string& prefix);

}  // namespace platform::device
