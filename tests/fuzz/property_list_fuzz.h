#pragma once

// Feeds arbitrary bytes to the property-list reader (both formats) and to the
// keyed-archive reader on top of it. What they accept must write again and
// read back; what they refuse gets an error of their own domain. Shared by
// the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/keyed_archive.h"
#include "platform/base/property_list.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace property_list_detail {

// Text with a NUL inside can be read but not written (the writer takes C
// strings); it is the one reason a value read from a list may not write.
inline bool holdsTextWithNul(const platform::base::Value& value) {
  if (const auto* text = value.asString()) return text->find('\0') != std::string::npos;
  if (const auto* array = value.asArray()) {
    for (const auto& item : *array) {
      if (holdsTextWithNul(item)) return true;
    }
  }
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& [key, item] : *dictionary) {
      if (key.find('\0') != std::string::npos || holdsTextWithNul(item)) return true;
    }
  }
  return false;
}

}  // namespace property_list_detail

inline void exercisePropertyListReader(const std::uint8_t* data, std::size_t size) {
  using namespace platform::base;
  const Bytes bytes(data, data + size);

  auto value = readPropertyList(bytes);
  if (!value) {
    require(value.error().domain() == PropertyListErrorDomain, "property-list error outside its domain");
  } else {
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
      auto written = writePropertyList(*value, format);
      if (!written) {
        require(property_list_detail::holdsTextWithNul(*value), "a value read from a property list does not write");
        break;
      }
      auto again = readPropertyList(*written);
      require(again.ok(), "a written property list does not read back");
    }
  }

  auto archived = unarchiveData(bytes);
  if (!archived) {
    require(archived.error().domain() == KeyedArchiveErrorDomain, "archive error outside its domain");
    return;
  }
  auto rearchived = archivedData(*archived);
  if (!rearchived) {
    require(property_list_detail::holdsTextWithNul(*archived), "an unarchived value does not archive again");
    return;
  }
  auto again = unarchiveData(*rearchived);
  require(again.ok(), "a written archive does not read back");
}

}  // namespace courier::fuzz
