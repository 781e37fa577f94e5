#pragma once

// The device facts the request header carries, read from the platform's
// device in one place. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace courier::search {

struct DIruDeviceFacts {
  std::string model;
  std::string systemVersion;
  // The UUID text of the device's identifier for the vendor.
  std::string vendorIdentifier;
  std::string localeIdentifier;
  // The cellular provider's carrier name; none without a provider.
  std::optional<std::string> carrierName;
  // The main screen in points, and its scale (pixels per point).
  double screenWidth = 0;
  double screenHeight = 0;
  double screenScale = 1;
  // The hardware address of the network interface; none when hidden.
  std::optional<std::array<std::uint8_t, 6>> hardwareAddress;
};

DIruDeviceFacts currentDeviceFacts();
// Only the hardware address (no vendor identifier is looked up).
std::optional<std::array<std::uint8_t, 6>> currentHardwareAddress();

}  // namespace courier::search
