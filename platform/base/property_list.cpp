#include "platform/base/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/file_manager.h"
#include "platform/base/property_list_date.h"
#include "platform/base/property_list_xml_date.h"
#include "platform/base/strings.h"

namespace platform::base {
namespace {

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

std::uint64_t readBigEndian(const std::uint8_t* at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | at[i];
  return value;
}

// A binary list's trailer and offset table, read before libplist builds the
// list so the scans below can refuse what it would mishandle. A layout that
// cannot be read refuses the list: libplist would build part of it first.
class BinaryListLayout {
 public:
  static std::optional<BinaryListLayout> read(const Bytes& data) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (data.size() < kHeader + kTrailer || std::memcmp(data.data(), "bplist00", kHeader) != 0) return std::nullopt;
    const std::uint8_t* trailer = data.data() + data.size() - kTrailer;
    BinaryListLayout layout(data);
    layout.offsetSize_ = trailer[6];
    layout.refSize_ = trailer[7];
    layout.objects_ = readBigEndian(trailer + 8, 8);
    layout.top_ = readBigEndian(trailer + 16, 8);
    layout.table_ = readBigEndian(trailer + 24, 8);
    layout.body_ = data.size() - kTrailer;
    if (layout.offsetSize_ < 1 || layout.offsetSize_ > 8 || layout.refSize_ < 1 || layout.refSize_ > 8 ||
        layout.table_ > layout.body_ || layout.objects_ > (layout.body_ - layout.table_) / layout.offsetSize_) {
      return std::nullopt;
    }
    return layout;
  }

  std::uint64_t objects() const { return objects_; }
  std::uint64_t top() const { return top_; }
  std::size_t body() const { return body_; }
  std::uint8_t byteAt(std::size_t at) const { return data_[at]; }
  const std::uint8_t* bytesAt(std::size_t at) const { return data_.data() + at; }

  // Where object `index` starts.
  std::optional<std::size_t> objectAt(std::uint64_t index) const {
    if (index >= objects_) return std::nullopt;
    const std::uint64_t offset = readBigEndian(data_.data() + table_ + index * offsetSize_, offsetSize_);
    if (offset >= body_) return std::nullopt;
    return static_cast<std::size_t>(offset);
  }

  // The element count of the object at `at` and where its content starts.
  std::optional<std::pair<std::uint64_t, std::size_t>> countAt(std::size_t at) const {
    const std::size_t low = data_[at] & 0x0f;
    if (low != 0x0f) return std::make_pair(std::uint64_t{low}, at + 1);
    if (at + 2 > body_ || (data_[at + 1] & 0xf0) != 0x10) return std::nullopt;
    const std::size_t width = std::size_t{1} << (data_[at + 1] & 0x0f);
    if (width > 8 || at + 2 + width > body_) return std::nullopt;
    return std::make_pair(readBigEndian(data_.data() + at + 2, width), at + 2 + width);
  }

  // How many references fit between `start` and the trailer.
  std::uint64_t refsRoom(std::size_t start) const { return (body_ - start) / refSize_; }
  // The `i`th of the references that start at `start` (i below refsRoom).
  std::uint64_t refAt(std::size_t start, std::uint64_t i) const {
    return readBigEndian(data_.data() + start + i * refSize_, refSize_);
  }

 private:
  explicit BinaryListLayout(const Bytes& data) : data_(data) {}
  const Bytes& data_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
  std::size_t body_ = 0;
};

// libplist aborts the process (a failed assertion) when asked for a
// dictionary key with a NUL inside, which only a binary list can carry. Such
// lists are found here, before libplist builds them: every key object of
// every dictionary is checked.
bool hasKeyWithNul(const BinaryListLayout& list) {
  const std::size_t body = list.body();
  auto stringHasNul = [&](std::size_t at) {
    const int type = list.byteAt(at) >> 4;
    if (type != 0x5 && type != 0x6 && type != 0x7) return false;
    const auto count = list.countAt(at);
    if (!count) return false;
    const std::size_t unit = type == 0x6 ? 2 : 1;
    const auto [length, start] = *count;
    if (length > (body - start) / unit) return false;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t* c = list.bytesAt(start + i * unit);
      if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
    }
    return false;
  };
  // Keys are shared between dictionaries; each is read once.
  std::vector<bool> keyChecked(static_cast<std::size_t>(list.objects()), false);
  for (std::uint64_t index = 0; index < list.objects(); ++index) {
    const auto at = list.objectAt(index);
    if (!at || (list.byteAt(*at) >> 4) != 0xd) continue;
    const auto count = list.countAt(*at);
    if (!count) continue;
    const auto [keys, start] = *count;
    if (keys > list.refsRoom(start)) continue;
    for (std::uint64_t k = 0; k < keys; ++k) {
      const std::uint64_t keyIndex = list.refAt(start, k);
      if (keyIndex >= list.objects() || keyChecked[keyIndex]) continue;
      keyChecked[keyIndex] = true;
      const auto key = list.objectAt(keyIndex);
      if (key && stringHasNul(*key)) return true;
    }
  }
  return false;
}

// What a binary list expands to once every reference is followed: values
// and bytes of text and data, saturating. Found by a walk over the object
// graph that sizes each object once; a cycle counts as endless. A reference
// or object the walk cannot follow makes the list damaged (nullopt): libplist
// would build everything before it and only then refuse, so such a list
// must never reach it, or one bad reference after a shared subtree would
// switch the bound off.
struct Expansion {
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
};

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<Expansion> expansionOf(const BinaryListLayout& list) {
  constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t objects = list.objects();
  const std::size_t body = list.body();
  if (list.top() >= objects) return std::nullopt;
  // The references an object holds (arrays, sets, dictionaries' keys and
  // values), and the bytes a scalar carries.
  struct Shape {
    std::size_t refsStart = 0;
    std::uint64_t refs = 0;
    std::uint64_t bytes = 0;
  };
  auto shapeOf = [&](std::uint64_t index) -> std::optional<Shape> {
    const auto at = list.objectAt(index);
    if (!at) return std::nullopt;
    const int type = list.byteAt(*at) >> 4;
    Shape shape;
    // Ordered sets (0xb) are measured as containers too: whatever libplist
    // makes of them, they cannot expand unseen.
    const bool container = type == 0xa || type == 0xb || type == 0xc || type == 0xd;
    if (container || type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7) {
      const auto count = list.countAt(*at);
      if (!count) return std::nullopt;
      const auto [length, start] = *count;
      if (container) {
        const std::uint64_t refs = type == 0xd ? length * 2 : length;
        if (length > body || refs > list.refsRoom(start)) return std::nullopt;
        shape.refsStart = start;
        shape.refs = refs;
      } else {
        const std::size_t unit = type == 0x6 ? 2 : 1;
        if (length > (body - start) / unit) return std::nullopt;
        shape.bytes = length * unit;
      }
    }
    return shape;
  };

  // 0: not seen, 1: on the walk's path, 2: sized.
  std::vector<std::uint8_t> state(static_cast<std::size_t>(objects), 0);
  std::vector<Expansion> sizes(static_cast<std::size_t>(objects));
  struct Frame {
    std::uint64_t index;
    Shape shape;
    std::uint64_t next = 0;
    Expansion total;
  };
  std::vector<Frame> path;
  auto enter = [&](std::uint64_t index) -> bool {
    auto shape = shapeOf(index);
    if (!shape) return false;
    state[index] = 1;
    path.push_back(Frame{index, *shape, 0, Expansion{1, shape->bytes}});
    return true;
  };
  if (!enter(list.top())) return std::nullopt;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.shape.refs) {
      sizes[frame.index] = frame.total;
      state[frame.index] = 2;
      const Expansion done = frame.total;
      path.pop_back();
      if (path.empty()) return done;
      path.back().total.values = saturatingAdd(path.back().total.values, done.values);
      path.back().total.bytes = saturatingAdd(path.back().total.bytes, done.bytes);
      continue;
    }
    const std::uint64_t ref = list.refAt(frame.shape.refsStart, frame.next);
    ++frame.next;
    if (ref >= objects) return std::nullopt;
    if (state[ref] == 1) return Expansion{kEndless, kEndless};
    if (state[ref] == 2) {
      frame.total.values = saturatingAdd(frame.total.values, sizes[ref].values);
      frame.total.bytes = saturatingAdd(frame.total.bytes, sizes[ref].bytes);
      continue;
    }
    if (!enter(ref)) return std::nullopt;
  }
  return std::nullopt;
}

// Counts the values a conversion builds, so no input builds more than
// kMaxPropertyListValues of them.
struct Budget {
  std::uint64_t values = 0;
  bool spend() { return ++values <= kMaxPropertyListValues; }
};

ErrorOr<Value> fromPlist(plist_t node, int depth, Budget& budget) {
  if (depth > kMaxDepth) return plistError(PropertyListErrorCode::ReadCorrupt, "property list nested too deeply");
  if (!budget.spend()) return plistError(PropertyListErrorCode::TooLarge, "property list holds too many values");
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
      std::string string(text ? text : "", text ? length : 0);
      // Binary lists carry "ASCII" strings byte for byte; high bytes there
      // are damage, and values hold UTF-8 text only.
      if (!isValidUtf8(string)) return plistError(PropertyListErrorCode::ReadCorrupt, "property list text is not valid");
      return Value(std::move(string));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      if (bytes == nullptr) return Value(Bytes());
      return Value(Bytes(reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + length));
    }
    case PLIST_DATE: {
      auto date = dateOfPlistNode(node);
      if (!date) return plistError(PropertyListErrorCode::ReadCorrupt, "property list date is out of range");
      return Value(*date);
    }
    case PLIST_ARRAY: {
      Array array;
      std::uint32_t size = plist_array_get_size(node);
      array.reserve(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (item == nullptr) return plistError(PropertyListErrorCode::ReadCorrupt, "property list array is damaged");
        auto value = fromPlist(item, depth + 1, budget);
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
        if (key == nullptr || !isValidUtf8(key)) {
          return plistError(PropertyListErrorCode::ReadCorrupt, "property list key is damaged");
        }
        auto value = fromPlist(item, depth + 1, budget);
        if (!value) return value.error();
        dictionary.set(key, std::move(value).value());
      }
      return Value(std::move(dictionary));
    }
    default: break;
  }
  return plistError(PropertyListErrorCode::ReadCorrupt, "property list holds an unknown kind of value");
}

// libplist takes text as C strings and writes whatever bytes it is given, so
// text it would cut short (a NUL inside) or write as a damaged list (not
// UTF-8) is refused instead.
bool writableText(const std::string& text) {
  return text.find('\0') == std::string::npos && isValidUtf8(text);
}

// What a write builds: for XML, each date node is a stand-in and the dates
// are kept here in document order, to be written as text of our own.
struct WriteState {
  PropertyListFormat format;
  std::vector<Date> xmlDates;
};

ErrorOr<PlistPtr> toPlist(const Value& value, WriteState& state, int depth) {
  if (depth > kMaxDepth) return plistError(PropertyListErrorCode::InvalidValue, "value nested too deeply");
  switch (value.type()) {
    case Value::Type::Bool: return PlistPtr(plist_new_bool(value.boolValue() ? 1 : 0));
    case Value::Type::Integer:
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(value.integerValue())));
    case Value::Type::Double: return PlistPtr(plist_new_real(value.doubleValue()));
    case Value::Type::String:
      if (!writableText(*value.asString())) {
        return plistError(PropertyListErrorCode::InvalidValue, "text with a NUL or invalid UTF-8 cannot be written");
      }
      return PlistPtr(plist_new_string(value.asString()->c_str()));
    case Value::Type::Data: {
      const Bytes& bytes = value.dataValue();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case Value::Type::Date: {
      if (state.format == PropertyListFormat::XML) {
        state.xmlDates.push_back(value.dateValue());
        return PlistPtr(plist_new_date(0, 0));
      }
      plist_t node = newPlistDateNode(value.dateValue());
      if (node == nullptr) return plistError(PropertyListErrorCode::InvalidValue, "date could not be written");
      return PlistPtr(node);
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& item : *value.asArray()) {
        auto node = toPlist(item, state, depth + 1);
        if (!node) return node.error();
        plist_array_append_item(array.get(), std::move(node).value().release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      PlistPtr dictionary(plist_new_dict());
      for (const auto& [key, item] : *value.asDictionary()) {
        if (!writableText(key)) {
          return plistError(PropertyListErrorCode::InvalidValue, "a key with a NUL or invalid UTF-8 cannot be written");
        }
        auto node = toPlist(item, state, depth + 1);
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
  // libplist reads anything that starts "bplist" as binary; what the checks
  // below cannot read is refused here, never left to it.
  constexpr std::string_view kBinaryPrefix = "bplist";
  const bool looksBinary =
      data.size() >= kBinaryPrefix.size() && std::memcmp(data.data(), kBinaryPrefix.data(), kBinaryPrefix.size()) == 0;
  const auto binary = looksBinary ? BinaryListLayout::read(data) : std::nullopt;
  if (looksBinary) {
    if (!binary) return plistError(PropertyListErrorCode::ReadCorrupt, "binary property list layout is damaged");
    const auto expansion = expansionOf(*binary);
    if (!expansion) {
      return plistError(PropertyListErrorCode::ReadCorrupt, "binary property list refers to objects it lacks");
    }
    if (expansion->values > kMaxPropertyListValues ||
        expansion->bytes > saturatingAdd(kMaxPropertyListExpandedBytes, data.size())) {
      return plistError(PropertyListErrorCode::TooLarge, "property list refers to its objects too many times over");
    }
    if (hasKeyWithNul(*binary)) return plistError(PropertyListErrorCode::ReadCorrupt, "property list key is damaged");
  }
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
  PlistPtr holder(root);
  if (root == nullptr) return plistError(PropertyListErrorCode::ReadCorrupt, "not a property list, or a damaged one");
  Budget budget;
  auto value = fromPlist(root, 0, budget);
  // libplist misreads XML dates far from today (see property_list_xml_date.h).
  constexpr std::string_view kDateElement = "<date";
  if (!value || looksBinary ||
      std::search(data.begin(), data.end(), kDateElement.begin(), kDateElement.end()) == data.end()) {
    return value;
  }
  auto dates = XmlListDates::read(data);
  if (!dates) return dates.error();
  dates->setInto(*value);
  return value;
}

ErrorOr<Bytes> writePropertyList(const Value& value, PropertyListFormat format) {
  WriteState state{format, {}};
  auto root = toPlist(value, state, 0);
  if (!root) return root.error();
  char* buffer = nullptr;
  std::uint32_t length = 0;
  if (format == PropertyListFormat::XML) {
    plist_to_xml(root->get(), &buffer, &length);
  } else {
    plist_to_bin(root->get(), &buffer, &length);
  }
  if (buffer == nullptr) return plistError(PropertyListErrorCode::InvalidValue, "property list could not be written");
  if (format == PropertyListFormat::Binary) {
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + length);
    plist_to_bin_free(buffer);
    return bytes;
  }
  std::unique_ptr<char, decltype(&plist_to_xml_free)> xml(buffer, &plist_to_xml_free);
  const std::string_view text(buffer, length);
  if (state.xmlDates.empty()) return Bytes(text.begin(), text.end());
  const auto dated = withXmlDateTexts(text, state.xmlDates);
  if (!dated) return plistError(PropertyListErrorCode::InvalidValue, "property list dates could not be written");
  return Bytes(dated->begin(), dated->end());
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
