#pragma once

// The mobile operator ModemManager reports, where it runs on the system bus.
// Any thread; blocks for at most one short D-Bus round trip.

#include <optional>
#include <string>

namespace platform::device {

// The operator name of the first modem that has one (its 3GPP registration),
// nullopt without ModemManager, a modem or a registration.
std::optional<std::string> modemManagerOperatorName();

}  // namespace platform::device
