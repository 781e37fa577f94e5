/*
 * Builds the request header from the main bundle, a snapshot of device facts and a fresh Internet
 * reachability check, and renders headers as text. initWithKey reads every value once, at
 * creation; the network type and carrier helpers can also be called on their own. The response
 * header holds only a status code and info text.
 */
#include "search/diru_request_header.h"

#include <cstdlib>

#include "platform/base/bundle.h"
#include "platform/base/strings.h"
#include "platform/device/device.h"
#include "search/diru_description.h"
#include "search/diru_device_facts.h"
#include "search/diru_device_identifier.h"
#include "search/diru_reachability.h"

namespace courier::search {

using platform::base::Bundle;
using platform::base::formatString;

namespace {

// Prefers the display name, then the plain name, and falls to the identifier and then "unknown"
// only when the chosen value is absent or empty. A display name that is present but empty skips
// the plain name and goes straight to the identifier.
std::string applicationId(const Bundle& bundle) {
  auto name = bundle.infoValue(Bundle::kDisplayNameKey);
  if (!name) name = bundle.infoValue(Bundle::kNameKey);
  if (!name || name->empty()) name = bundle.infoValue(Bundle::kIdentifierKey).value_or("unknown");
  return *name;
}

}  // namespace

std::shared_ptr<DIruResolution> DIruResolution::initWithWidth(std::int64_t width, std::int64_t height) {
  auto resolution = std::make_shared<DIruResolution>();
  resolution->width = width;
  resolution->height = height;
  return resolution;
}

std::string DIruResolution::description() const { return formatString("{%ld * %ld}", width, height); }

std::shared_ptr<DIruRequestHeader> DIruRequestHeader::initWithKey(const DIruText& key, std::int64_t sid) {
  const Bundle bundle = Bundle::main();
  const DIruDeviceFacts device = currentDeviceFacts();
  auto header = std::make_shared<DIruRequestHeader>();
  header->key = key.value_or("");
  header->sid = sid;
  header->protocolId = "1.0";
  header->appId = applicationId(bundle);
  auto version = bundle.infoValue(Bundle::kVersionKey);
  header->appVersion = version && !version->empty() ? *version : "1";
  // Joins id and version with one space: "Maps" and "2.3" give "Maps 2.3"; with no version it ends
  // in " 1".
  header->pkg = *header->appId + " " + *header->appVersion;
  header->locale = device.localeIdentifier;
  header->osType = "ios";
  header->osVersion = device.systemVersion;
  header->model = device.model;
  // Systems before 6.0 had no vendor identifier; the hardware-derived one
  // stands in for it there.
  if (std::strtod(device.systemVersion.c_str(), nullptr) < 6.0) {
    // strtod reads only the leading number, so "5.1.1" gives 5.1; an empty or non-numeric version
    // gives 0.0 and also takes this branch.
    header->imei = asUniqueDeviceIdentifier();
  } else {
    header->imei = device.vendorIdentifier;
  }
  header->sim = "";
  // Reachability is queried anew for each header, so this reports the network at creation time.
  header->netType = getNetType();
  header->netProvider = netProviderForCarrierName(device.carrierName);
  header->wifiMac = formatHardwareAddress(device.hardwareAddress);
  header->apiVersion = kDIruSearchAPIVersion;
  // Pixel size is points times scale, truncated toward zero: scale 2.0 with 375 by 667 points
  // gives 750 by 1334.
  header->resolution = DIruResolution::initWithWidth(static_cast<std::int64_t>(device.screenScale * device.screenWidth),
                                                     static_cast<std::int64_t>(device.screenScale * device.screenHeight));
  header->productType = 1;
  header->language = 1;
  header->extensions = "base";
  header->coordsys = 0;
  return header;
}

std::string DIruRequestHeader::getNetType() {
  auto reachability = DIruReachability::reachabilityForInternetConnection();
  // A refused target counts as not reachable and is reported as "None".
  switch (reachability ? reachability->currentReachabilityStatus() : DIruNotReachable) {
    case DIruReachableViaWiFi: return "WIFI";
    case DIruReachableViaWWAN: return "WWAN";
    default: return "None";
  }
}

std::string DIruRequestHeader::getNetprovider() {
  // Reads the carrier from the live device, while initWithKey uses the facts snapshot taken for
  // its header.
  return netProviderForCarrierName(platform::device::Device::current().carrierName());
}

std::string DIruRequestHeader::netProviderForCarrierName(const std::optional<std::string>& carrierName) {
  // Compares the optional against three exact names; a nil name or any other spelling, including
  // extra spaces, ends at "Other".
  if (carrierName == "中国移动") return "CMCC";
  if (carrierName == "中国联通") return "Unicom";
  if (carrierName == "中国电信") return "Telecom";
  return "Other";
}

std::string DIruRequestHeader::description() const {
  return formatString(
      "key:%@&sid:%ld&protocolID:%@&appId:%@&appVersion:%@&pkg:%@&locale:%@&osType:%@&osVersion:%@&model:%@&"
      "imei:%@&sim:%@&netType:%@&netProvider:%@&wifiMac:%@&version:%@&resolution:%@&product:%d&language:%d&"
      "extesions:%@&coordsys:%d",
      describeText(key), sid, describeText(protocolId), describeText(appId), describeText(appVersion),
      describeText(pkg), describeText(locale), describeText(osType), describeText(osVersion), describeText(model),
      describeText(imei), describeText(sim), describeText(netType), describeText(netProvider),
      describeText(wifiMac), describeText(apiVersion), resolution, productType, language, describeText(extensions),
      coordsys);
}

std::shared_ptr<DIruResponseHeader> DIruResponseHeader::initWithStatusCode(std::int64_t status, DIruText info) {
  auto header = std::make_shared<DIruResponseHeader>();
  header->status = status;
  header->info = std::move(info);
  return header;
}

}  // namespace courier::search
