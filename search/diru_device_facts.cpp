/*
 * Gathers the request-header device facts in one pass, reading each platform value once.
 */
#include "search/diru_device_facts.h"

#include <algorithm>

#include "platform/device/device.h"
#include "platform/device/hardware_address.h"

namespace courier::search {

std::optional<std::array<std::uint8_t, 6>> currentHardwareAddress() {
  auto address = platform::device::primaryHardwareAddress();
  // An address of any length other than 6 counts as none.
  if (!address || address->size() != 6) return std::nullopt;
  std::array<std::uint8_t, 6> bytes{};
  std::copy(address->begin(), address->end(), bytes.begin());
  return bytes;
}

DIruDeviceFacts currentDeviceFacts() {
  auto& device = platform::device::Device::current();
  DIruDeviceFacts facts;
  facts.model = device.model();
  facts.systemVersion = device.systemVersion();
  facts.vendorIdentifier = device.identifierForVendor();
  facts.localeIdentifier = device.currentLocaleIdentifier();
  facts.carrierName = device.carrierName();
  const auto screen = device.screen();
  facts.screenWidth = screen.width;
  facts.screenHeight = screen.height;
  facts.screenScale = screen.scale;
  // Taken through the same lookup that currentHardwareAddress exposes alone.
  facts.hardwareAddress = currentHardwareAddress();
  return facts;
}

}  // namespace courier::search
