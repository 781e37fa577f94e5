#pragma once

// The desktop's accessibility bus for tests: a private session bus with
// at-spi-bus-launcher on it, which starts the accessibility bus (and, on
// demand, its registry daemon). Never the machine's own. Stopped when the
// object goes; dies with the test process.

#include <memory>
#include <string>

#include "tests/support/private_bus.h"
#include "tests/support/subprocess.h"

namespace courier::testing {

class AccessibilityBusPeer {
 public:
  // nullptr (with `why`) when at-spi2-core is missing or the bus does not
  // come up.
  static std::unique_ptr<AccessibilityBusPeer> start(std::string* why);

  // The accessibility bus's address (what AT_SPI_BUS_ADDRESS names).
  const std::string& address() const { return address_; }
  const std::string& folder() const { return session_->folder().path(); }

 private:
  AccessibilityBusPeer() = default;
  std::unique_ptr<PrivateBus> session_;
  std::unique_ptr<Subprocess> launcher_;
  std::string address_;
};

}  // namespace courier::testing
