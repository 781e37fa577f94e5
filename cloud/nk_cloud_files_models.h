#pragma once

// What Cloud Files listings and replies describe: a container (with its CDN
// settings when it came from the CDN interface) and an object. Plain values:
// any thread. Byte counts are 64-bit: a container easily holds more than 4 GB.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/base/date.h"

namespace courier::cloud {

struct NKCloudFilesContainer {
  std::string name;
  std::uint64_t count = 0;  // objects in the container
  std::uint64_t bytes = 0;
  bool cdnEnabled = false;
  std::uint64_t ttl = 0;
  std::string cdnURL;
  bool logRetention = false;
  std::string referrerACL;
  std::string useragentACL;

  static NKCloudFilesContainer container() { return {}; }
};

struct NKCloudFilesObject {
  std::string name;
  std::string hash;  // the ETag
  std::uint64_t bytes = 0;
  std::string contentType;
  std::optional<platform::base::Date> lastModified;
  std::string data;
  std::map<std::string, std::string> metadata;  // name without "X-Object-Meta-" -> value

  static NKCloudFilesObject object() { return {}; }
};

}  // namespace courier::cloud
