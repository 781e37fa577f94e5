/*
 * Implements Value, a variant holding null, a boolean, a 64-bit integer, a double, a string,
 * bytes, a date, an array, a dictionary or a shared object. It also implements Dictionary, the
 * insertion-ordered string-keyed map of values. Arrays and dictionaries sit in a unique_ptr box
 * that copy assignment duplicates, so a copied Value shares no container with its source.
 * Accessors convert leniently: numbers parse from text, doubles clamp into the integer range, and
 * a mismatched or missing value answers zero, empty or the shared null.
 */
#include "platform/base/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/base/exceptions.h"
#include "platform/base/object.h"

namespace platform::base {
namespace {

// Dictionaries up to this size are searched in order; larger ones keep a hash
// index. Most replies hold records of a handful of keys.
constexpr std::size_t kIndexThreshold = 12;

const Bytes& emptyBytes() {
  static const Bytes empty;
  return empty;
}

// Skips the six ASCII blanks that isspace accepts in the C locale, so the text readers accept "
// 42" as 42.
std::string_view skipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  return text.substr(i);
}

std::int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself is exact and in range, so only values below it saturate; casting an out-of-range
  // double directly would be undefined behaviour.
  if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Reads an optional sign, then decimal digits up to the first non-digit, ignoring the rest: "
// -42kg" gives -42 and "abc" gives 0.
std::int64_t integerFromText(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Accumulate negatively so that INT64_MIN parses; saturate on overflow.
  std::int64_t result = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    // (kMin + digit) / 10 truncates toward zero, giving the smallest result that can take another
    // digit without passing kMin. For "-9223372036854775808", result before the last digit is
    // -922337203685477580, equal to that bound, so the step lands exactly on kMin.
    if (result < (kMin + digit) / 10) {
      result = kMin;
      return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    }
    result = result * 10 - digit;
  }
  if (negative) return result;
  // Negating kMin would overflow, so "9223372036854775808" and larger positive texts answer
  // INT64_MAX.
  return result == kMin ? std::numeric_limits<std::int64_t>::max() : -result;
}

double doubleFromText(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The sign is consumed already, since from_chars takes no '+'. Requiring a digit or '.' next
  // also makes "inf" and "nan" read as 0.0.
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return 0.0;
  double result = 0.0;
  // Parsing stops at the first character that cannot continue a number, so "3.5kg" gives 3.5.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the result alone on overflow; a huge number reads as
    // infinity and a tiny one as zero, as strtod would.
    bool tiny = false;
    // The exponent's sign picks the direction: "1e-400" becomes 0.0 and "1e400" infinity. The scan
    // stops at ptr, the end of the matched number.
    for (const char* p = text.data(); p < ptr; ++p) {
      if (*p == 'e' || *p == 'E') {
        tiny = p + 1 < ptr && p[1] == '-';
        break;
      }
    }
    result = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return 0.0;
  }
  return negative ? -result : result;
}

// Leading zeros are skipped, then the first character decides: Y, T or a nonzero digit mean true.
// So "-007" and "yes" are true, while "0", "no" and "" are false.
bool boolFromText(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  while (!text.empty() && text[0] == '0') text.remove_prefix(1);
  if (text.empty()) return false;
  char c = text[0];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string doubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  if (ec != std::errc()) return "0";
  return std::string(buffer, ptr);
}

std::string dateText(Date date) {
  // Flooring rather than truncating keeps times before the epoch in the right second: -0.5 s
  // becomes -1, not 0. gmtime_r renders in UTC, which the fixed "+0000" suffix states.
  auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buffer;
}

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// nested selects the in-container form. At the top a string prints bare and null prints nothing;
// inside an array or dictionary strings are quoted and null prints "null".
void appendDescription(std::string& out, const Value& value, bool nested) {
  switch (value.type()) {
    case Value::Type::Null: out += nested ? "null" : ""; return;
    case Value::Type::String:
      if (nested) {
        appendQuoted(out, *value.asString());
      } else {
        out += *value.asString();
      }
      return;
    case Value::Type::Data: {
      static const char* kHex = "0123456789abcdef";
      out += '<';
      const Bytes& bytes = value.dataValue();
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes print as lower-case hex in groups of four: 01 02 03 04 05 gives "<01020304 05>".
        if (i > 0 && i % 4 == 0) out += ' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
      }
      out += '>';
      return;
    }
    case Value::Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : *value.asArray()) {
        if (!first) out += ", ";
        first = false;
        appendDescription(out, item, true);
      }
      out += ']';
      return;
    }
    case Value::Type::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *value.asDictionary()) {
        if (!first) out += ", ";
        first = false;
        appendQuoted(out, key);
        out += ": ";
        appendDescription(out, item, true);
      }
      out += '}';
      return;
    }
    case Value::Type::Object: {
      auto object = value.objectValue();
      out += object ? object->description() : "";
      return;
    }
    // Booleans, numbers and dates fall through to stringValue(), so true prints "1".
    default: out += value.stringValue(); return;
  }
}

}  // namespace

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : storage_(b) {}
Value::Value(int i) noexcept : storage_(static_cast<std::int64_t>(i)) {}
Value::Value(long i) noexcept : storage_(static_cast<std::int64_t>(i)) {}
Value::Value(long long i) noexcept : storage_(static_cast<std::int64_t>(i)) {}
Value::Value(unsigned i) noexcept : storage_(static_cast<std::int64_t>(i)) {}
Value::Value(unsigned long i) noexcept : Value(static_cast<unsigned long long>(i)) {}
// Values above INT64_MAX are stored as doubles and may round: 2^64-1 becomes
// 18446744073709551616.0.
Value::Value(unsigned long long i) noexcept {
  if (i > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
    storage_ = static_cast<double>(i);
  } else {
    storage_ = static_cast<std::int64_t>(i);
  }
}
Value::Value(double d) noexcept : storage_(d) {}
// A null pointer leaves the value null, as Value() does, rather than making an empty string.
Value::Value(const char* s) {
  if (s != nullptr) storage_ = std::string(s);
}
Value::Value(std::string s) : storage_(std::move(s)) {}
Value::Value(std::string_view s) : storage_(std::string(s)) {}
Value::Value(Bytes data) : storage_(std::move(data)) {}
Value::Value(Date date) : storage_(date) {}
Value::Value(Array array) : storage_(Box<Array>{std::make_unique<Array>(std::move(array))}) {}
Value::Value(Dictionary dictionary)
    : storage_(Box<Dictionary>{std::make_unique<Dictionary>(std::move(dictionary))}) {}
Value::Value(std::shared_ptr<Object> object) {
  if (object) storage_ = std::move(object);
}

// Copying goes through copy assignment, so a copied array or dictionary is duplicated, not shared.
Value::Value(const Value& other) { *this = other; }
// The source is reset to null rather than being left with a moved-from string or an empty box.
Value::Value(Value&& other) noexcept : storage_(std::move(other.storage_)) { other.storage_ = std::monostate{}; }

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Copy first: `other` may live inside what this value is about to drop.
  Storage copy;
  // Boxes are copied by duplicating the container they point to; every other alternative copies as
  // it is.
  std::visit(
      [&copy](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, Box<Array>>) {
          copy = Box<Array>{std::make_unique<Array>(*held.p)};
        } else if constexpr (std::is_same_v<T, Box<Dictionary>>) {
          copy = Box<Dictionary>{std::make_unique<Dictionary>(*held.p)};
        } else {
          copy = held;
        }
      },
      other.storage_);
  storage_ = std::move(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Keep what we held alive until the move is done: `other` may live inside it.
    Storage previous = std::move(storage_);
    storage_ = std::move(other.storage_);
    other.storage_ = std::monostate{};
  }
  return *this;
}

Value::~Value() = default;

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
  Dictionary dictionary;
  for (const auto& [key, value] : entries) dictionary.set(key, value);
  return Value(std::move(dictionary));
}

const Value& Value::null() noexcept {
  // Never destroyed: threads still reading replies while the process exits
  // may be handed it after static destructors have begun.
  static const Value* const nullValue = new Value();
  return *nullValue;
}

// The Type enumerators must follow the order of the Storage alternatives, because the variant
// index is cast straight to Type.
Value::Type Value::type() const noexcept { return static_cast<Type>(storage_.index()); }

std::string Value::stringValue() const {
  switch (type()) {
    case Type::String: return std::get<std::string>(storage_);
    case Type::Integer: return std::to_string(std::get<std::int64_t>(storage_));
    case Type::Double: return doubleText(std::get<double>(storage_));
    // Booleans read as "1" and "0"; null, data, containers and objects give an empty string.
    case Type::Bool: return std::get<bool>(storage_) ? "1" : "0";
    case Type::Date: return dateText(std::get<Date>(storage_));
    default: return {};
  }
}

std::int64_t Value::integerValue() const {
  switch (type()) {
    case Type::Integer: return std::get<std::int64_t>(storage_);
    case Type::Double: return clampToInt64(std::get<double>(storage_));
    case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
    case Type::String: return integerFromText(std::get<std::string>(storage_));
    default: return 0;
  }
}

// 4294967297 (2^32 + 1) becomes 1, and 2147483648 becomes -2147483648.
int Value::intValue() const {
  std::int64_t v = integerValue();
  // Wrap as a 32-bit conversion of the 64-bit value would, without UB.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(storage_));
    case Type::Double: return std::get<double>(storage_);
    case Type::Bool: return std::get<bool>(storage_) ? 1.0 : 0.0;
    case Type::String: return doubleFromText(std::get<std::string>(storage_));
    default: return 0.0;
  }
}

bool Value::boolValue() const {
  switch (type()) {
    case Type::Bool: return std::get<bool>(storage_);
    case Type::Integer: return std::get<std::int64_t>(storage_) != 0;
    case Type::Double: return std::get<double>(storage_) != 0.0;
    case Type::String: return boolFromText(std::get<std::string>(storage_));
    default: return false;
  }
}

// Non-data values get a reference to one shared empty Bytes that lives for the whole process.
const Bytes& Value::dataValue() const {
  if (const auto* bytes = std::get_if<Bytes>(&storage_)) return *bytes;
  return emptyBytes();
}

Date Value::dateValue() const {
  if (const auto* date = std::get_if<Date>(&storage_)) return *date;
  return Date{};
}

std::shared_ptr<Object> Value::objectValue() const {
  if (const auto* object = std::get_if<std::shared_ptr<Object>>(&storage_)) return *object;
  return nullptr;
}

const std::string* Value::asString() const noexcept { return std::get_if<std::string>(&storage_); }

const Array* Value::asArray() const noexcept {
  const auto* box = std::get_if<Box<Array>>(&storage_);
  return box ? box->p.get() : nullptr;
}
Array* Value::asArray() noexcept {
  auto* box = std::get_if<Box<Array>>(&storage_);
  return box ? box->p.get() : nullptr;
}
const Dictionary* Value::asDictionary() const noexcept {
  const auto* box = std::get_if<Box<Dictionary>>(&storage_);
  return box ? box->p.get() : nullptr;
}
Dictionary* Value::asDictionary() noexcept {
  auto* box = std::get_if<Box<Dictionary>>(&storage_);
  return box ? box->p.get() : nullptr;
}

std::size_t Value::count() const noexcept {
  if (const Array* array = asArray()) return array->size();
  if (const Dictionary* dictionary = asDictionary()) return dictionary->size();
  return 0;
}

std::size_t Value::length() const noexcept {
  if (const std::string* s = asString()) return s->size();
  if (const auto* bytes = std::get_if<Bytes>(&storage_)) return bytes->size();
  return 0;
}

// A value that is not a dictionary, or a missing key, answers the shared null, so lookups can be
// chained without checks.
const Value& Value::valueForKey(std::string_view key) const noexcept {
  const Dictionary* dictionary = asDictionary();
  return dictionary ? dictionary->get(key) : null();
}

const Value& Value::valueAtIndex(std::size_t index) const noexcept {
  const Array* array = asArray();
  return array && index < array->size() ? (*array)[index] : null();
}

bool Value::contains(std::string_view key) const noexcept {
  const Dictionary* dictionary = asDictionary();
  return dictionary && dictionary->contains(key);
}

// A null value becomes an empty container of the wanted kind, a container of that kind is left as
// is, and any other kind raises InvalidArgumentException. This lets setValue() and append() build
// up a fresh Value, but they raise on a string.
void Value::makeContainer(Type wanted) {
  if (type() == wanted) return;
  if (!isNull()) {
    raise(InvalidArgumentException, wanted == Type::Array ? "value is not an array" : "value is not a dictionary");
  }
  if (wanted == Type::Array) {
    storage_ = Box<Array>{std::make_unique<Array>()};
  } else {
    storage_ = Box<Dictionary>{std::make_unique<Dictionary>()};
  }
}

void Value::setValue(std::string key, Value value) {
  makeContainer(Type::Dictionary);
  asDictionary()->set(std::move(key), std::move(value));
}

// Unlike setValue(), removal never creates a dictionary and answers false for any other kind.
bool Value::removeValue(std::string_view key) {
  Dictionary* dictionary = asDictionary();
  return dictionary && dictionary->remove(key);
}

void Value::append(Value value) {
  makeContainer(Type::Array);
  asArray()->push_back(std::move(value));
}

std::string Value::description() const {
  std::string out;
  appendDescription(out, *this, false);
  return out;
}

bool operator==(const Value& a, const Value& b) {
  using Type = Value::Type;
  Type ta = a.type();
  Type tb = b.type();
  // Integers and doubles compare across kinds by converting the integer to double, so 1 equals
  // 1.0; every other mix of kinds is unequal.
  if (ta != tb) {
    bool numbers = (ta == Type::Integer || ta == Type::Double) && (tb == Type::Integer || tb == Type::Double);
    if (!numbers) return false;
    if (ta == Type::Integer) {
      return static_cast<double>(std::get<std::int64_t>(a.storage_)) == std::get<double>(b.storage_);
    }
    return std::get<double>(a.storage_) == static_cast<double>(std::get<std::int64_t>(b.storage_));
  }
  switch (ta) {
    case Type::Null: return true;
    case Type::Array: return *a.asArray() == *b.asArray();
    case Type::Dictionary: return *a.asDictionary() == *b.asDictionary();
    case Type::Bool: return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
    case Type::Integer: return std::get<std::int64_t>(a.storage_) == std::get<std::int64_t>(b.storage_);
    case Type::Double: return std::get<double>(a.storage_) == std::get<double>(b.storage_);
    case Type::String: return std::get<std::string>(a.storage_) == std::get<std::string>(b.storage_);
    case Type::Data: return std::get<Bytes>(a.storage_) == std::get<Bytes>(b.storage_);
    case Type::Date: return std::get<Date>(a.storage_) == std::get<Date>(b.storage_);
    // Objects are equal only when both hold the same shared instance.
    case Type::Object:
      return std::get<std::shared_ptr<Object>>(a.storage_) == std::get<std::shared_ptr<Object>>(b.storage_);
  }
  return false;
}

// ---- Dictionary

Dictionary::Dictionary() = default;
// A key repeated in the list keeps its first position with its last value, because each entry goes
// through set().
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

std::ptrdiff_t Dictionary::indexOf(std::string_view key) const noexcept {
  if (!index_.empty()) {
    // Heterogeneous lookup needs C++20 transparent hashing, which this
    // standard library lacks for unordered_map; a temporary key is cheap
    // next to a linear search of a large dictionary.
    auto it = index_.find(std::string(key));
    return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Rebuilds the key-to-position map from scratch. Below kIndexThreshold it leaves the map empty,
// which indexOf() takes as the signal to search linearly.
void Dictionary::reindex() {
  index_.clear();
  if (entries_.size() < kIndexThreshold) return;
  index_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

bool Dictionary::contains(std::string_view key) const noexcept { return indexOf(key) >= 0; }

const Value* Dictionary::find(std::string_view key) const noexcept {
  std::ptrdiff_t i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

Value* Dictionary::find(std::string_view key) noexcept {
  std::ptrdiff_t i = indexOf(key);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
}

const Value& Dictionary::get(std::string_view key) const noexcept {
  const Value* value = find(key);
  return value ? *value : Value::null();
}

Value& Dictionary::set(std::string key, Value value) {
  // An existing key is overwritten in place, so setting it again does not move it to the end.
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  // The index is built once the 12th entry arrives and extended one position at a time after that.
  if (!index_.empty()) {
    index_.emplace(entries_.back().first, entries_.size() - 1);
  } else if (entries_.size() >= kIndexThreshold) {
    reindex();
  }
  return entries_.back().second;
}

bool Dictionary::remove(std::string_view key) {
  std::ptrdiff_t i = indexOf(key);
  if (i < 0) return false;
  // Erasing shifts every later entry down one place, so the index is rebuilt. Going from 12
  // entries to 11 empties it, and lookups return to linear search.
  entries_.erase(entries_.begin() + i);
  if (!index_.empty()) reindex();
  return true;
}

void Dictionary::clear() noexcept {
  entries_.clear();
  index_.clear();
}

std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  // Equal sizes, plus finding each of a's keys in b with an equal value, suffice because set()
  // keeps keys unique.
  if (a.size() != b.size()) return false;
  // Order does not matter for equality, only the pairs.
  for (const auto& [key, value] : a.entries_) {
    const Value* other = b.find(key);
    if (other == nullptr || !(*other == value)) return false;
  }
  return true;
}

}  // namespace platform::base
