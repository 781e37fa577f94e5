#include "platform/base/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/base/file_manager.h"

namespace platform::base {
namespace {

// Seconds from the Unix epoch to 1 January 2001, the epoch of property-list dates.
constexpr std::int64_t kReferenceDateOffset = 978307200;
// Deeper structures are refused: no settings or cache file nests like this,
// and recursion on hostile input must stay bounded.
constexpr int kMaxDepth = 256;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Error plistError(PropertyListErrorCode code, std::string text) {
  return Error(PropertyListErrorDomain, static_cast<std::int64_t>(code), std::move(text));
}

ErrorOr<Value> fromPlist(plist_t node, int depth) {
  if (depth > kMaxDepth) return plistError(PropertyListErrorCode::ReadCorrupt, "property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // Integers are kept as 64-bit patterns; negative ones come back intact.
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
      std::uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return Value(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      if (bytes == nullptr) return Value(Bytes());
      return Value(Bytes(reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + length));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      auto sinceEpoch = std::chrono::seconds(kReferenceDateOffset + seconds) + std::chrono::microseconds(microseconds);
      return Value(Date(std::chrono::duration_cast<Date::duration>(sinceEpoch)));
    }
    case PLIST_ARRAY: {
      Array array;
      std::uint32_t size = plist_array_get_size(node);
      array.reserve(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (item == nullptr) return plistError(PropertyListErrorCode::ReadCorrupt, "property list array is damaged");
        auto value = fromPlist(item, depth + 1);
        if (!value) return value.error();
        array.push_back(std::move(value).value());
      }
      return Value(std::move(array));
    }
    case PLIST_DICT: {
      Dictionary dictionary;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      std::unique_ptr<void, decltype(&std::free)> iteratorHolder(iterator, &std::free);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        std::unique_ptr<char, decltype(&std::free)> keyHolder(key, &std::free);
        if (item == nullptr) break;
        if (key == nullptr) return plistError(PropertyListErrorCode::ReadCorrupt, "property list key is damaged");
        auto value = fromPlist(item, depth + 1);
        if (!value) return value.error();
        dictionary.set(key, std::move(value).value());
      }
      return Value(std::move(dictionary));
    }
    default: break;
  }
  return plistError(PropertyListErrorCode::ReadCorrupt, "property list holds an unknown kind of value");
}

ErrorOr<PlistPtr> toPlist(const Value& value, int depth) {
  if (depth > kMaxDepth) return plistError(PropertyListErrorCode::InvalidValue, "value nested too deeply");
  switch (value.type()) {
    case Value::Type::Bool: return PlistPtr(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Type::Integer:
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
    case Value::Type::Double: return PlistPtr(plist_new_real(value.doubleValue()));
    case Value::Type::String: return PlistPtr(plist_new_string(value.asString()->c_str()));
    case Value::Type::Data: {
      const Bytes& bytes = value.dataValue();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Value::Type::Date: {
      auto micro = std::chrono::duration_cast<std::chrono::microseconds>(value.dateValue().time_since_epoch()).count();
      std::int64_t seconds = micro >= 0 ? micro / 1000000 : -((-micro + 999999) / 1000000);
      std::int64_t rest = micro - seconds * 1000000;
      std::int64_t sinceReference = seconds - kReferenceDateOffset;
      if (sinceReference < std::numeric_limits<std::int32_t>::min() ||
          sinceReference > std::numeric_limits<std::int32_t>::max()) {
        return plistError(PropertyListErrorCode::InvalidValue, "date outside the range a property list can hold");
      }
      return PlistPtr(plist_new_date(static_cast<std::int32_t>(sinceReference), static_cast<std::int32_t>(rest)));
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& item : *value.asArray()) {
        auto node = toPlist(item, depth + 1);
        if (!node) return node.error();
        plist_array_append_item(array.get(), std::move(node).value().release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      PlistPtr dictionary(plist_new_dict());
      for (const auto& [key, item] : *value.asDictionary()) {
        auto node = toPlist(item, depth + 1);
        if (!node) return node.error();
        plist_dict_set_item(dictionary.get(), key.c_str(), std::move(node).value().release());
      }
      return dictionary;
    }
    case Value::Type::Null:
    case Value::Type::Object: break;
  }
  return plistError(PropertyListErrorCode::InvalidValue, "nulls and object references have no property-list form");
}

}  // namespace

ErrorOr<Value> readPropertyList(const Bytes& data) {
  if (data.empty()) return plistError(PropertyListErrorCode::ReadCorrupt, "property list is empty");
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return plistError(PropertyListErrorCode::ReadCorrupt, "property list is too large");
  }
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
  PlistPtr holder(root);
  if (root == nullptr) return plistError(PropertyListErrorCode::ReadCorrupt, "not a property list, or a damaged one");
  return fromPlist(root, 0);
}

ErrorOr<Bytes> writePropertyList(const Value& value, PropertyListFormat format) {
  auto root = toPlist(value, 0);
  if (!root) return root.error();
  char* buffer = nullptr;
  std::uint32_t length = 0;
  if (format == PropertyListFormat::XML) {
    plist_to_xml(root->get(), &buffer, &length);
  } else {
    plist_to_bin(root->get(), &buffer, &length);
  }
  if (buffer == nullptr) return plistError(PropertyListErrorCode::InvalidValue, "property list could not be written");
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
  if (format == PropertyListFormat::XML) {
    plist_to_xml_free(buffer);
  } else {
    plist_to_bin_free(buffer);
  }
  return bytes;
}

ErrorOr<Value> readPropertyListFile(const std::filesystem::path& file) {
  Error fileError;
  auto data = FileManager::readData(file.string(), &fileError);
  if (!data) {
    Error error(PropertyListErrorDomain, static_cast<std::int64_t>(PropertyListErrorCode::FileRead),
                "property list file could not be read: " + file.string());
    error.setUnderlyingError(fileError);
    return error;
  }
  return readPropertyList(*data);
}

std::optional<Error> writePropertyListFile(const Value& value, const std::filesystem::path& file,
                                           PropertyListFormat format, bool atomically) {
  auto bytes = writePropertyList(value, format);
  if (!bytes) return bytes.error();
  Error fileError;
  if (!FileManager::writeData(file.string(), std::span<const std::uint8_t>(*bytes), atomically, &fileError)) {
    Error error(PropertyListErrorDomain, static_cast<std::int64_t>(PropertyListErrorCode::FileWrite),
                "property list file could not be written: " + file.string());
    error.setUnderlyingError(fileError);
    return error;
  }
  return std::nullopt;
}

}  // namespace platform::base
