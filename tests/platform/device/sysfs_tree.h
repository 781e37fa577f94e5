// Fake sysfs trees for the device tests: files written whole (aside, then
// renamed), as sysfs attributes always read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform::device::testing {

using SysfsFiles = std::map<std::string, std::string>;

inline void writeSysfsTree(const courier::testing::TempDir& root, const SysfsFiles& files) {
  for (const auto& [name, contents] : files) {
    const std::string aside = root.writeFile(name + ".new", contents);
    ASSERT_EQ(std::rename(aside.c_str(), root.file(name).c_str()), 0) << name;
  }
}

}  // namespace platform::device::testing
