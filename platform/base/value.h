#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace platform::base {

class Object;
class Dictionary;
class Value;

using Bytes = std::vector<std::uint8_t>;
// Microseconds on the system clock: about 292,000 years either side of 1970,
// so every date a property list, an HTTP header or a cookie can spell fits
// (nanosecond ticks end in 1678 and 2262). Now is read as a double of seconds,
// a quarter of a microsecond apart today, so nothing finer is lost.
using Date = std::chrono::sys_time<std::chrono::microseconds>;
using Array = std::vector<Value>;

// A dynamic value as read from JSON, property lists and settings: null, bool,
// integer, double, string, data, date, array, ordered dictionary or a shared
// object reference. Copies are deep (an object reference copies the pointer).
//
// Reading never fails: asking a value of the wrong kind, or a missing entry,
// gives the empty or zero answer, so JSON nulls are harmless everywhere.
// A Value is not internally synchronised: share it across threads read-only,
// or guard it.
class Value {
 public:
  enum class Type { Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };

  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  Value(int i) noexcept;
  Value(long i) noexcept;
  Value(long long i) noexcept;
  Value(unsigned i) noexcept;
  Value(unsigned long i) noexcept;  // above INT64_MAX is kept as a double
  Value(unsigned long long i) noexcept;
  Value(double d) noexcept;
  Value(const char* s);  // nullptr gives a null value
  Value(char* s) : Value(static_cast<const char*>(s)) {}
  // Other pointers would silently become bools; hold objects by shared_ptr.
  template <class T>
  Value(T*) = delete;
  Value(std::string s);
  Value(std::string_view s);
  Value(Bytes data);
  Value(Date date);
  Value(Array array);
  Value(Dictionary dictionary);
  Value(std::shared_ptr<Object> object);  // nullptr gives a null value
  template <class T, class = std::enable_if_t<std::is_convertible_v<T*, Object*>>>
  Value(std::shared_ptr<T> object) : Value(std::shared_ptr<Object>(std::move(object))) {}

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value array(std::initializer_list<Value> items = {});
  static Value dictionary(std::initializer_list<std::pair<std::string, Value>> entries = {});

  Type type() const noexcept;
  bool isNull() const noexcept { return type() == Type::Null; }
  bool isBool() const noexcept { return type() == Type::Bool; }
  bool isInteger() const noexcept { return type() == Type::Integer; }
  bool isDouble() const noexcept { return type() == Type::Double; }
  bool isNumber() const noexcept { return isInteger() || isDouble() || isBool(); }
  bool isString() const noexcept { return type() == Type::String; }
  bool isData() const noexcept { return type() == Type::Data; }
  bool isDate() const noexcept { return type() == Type::Date; }
  bool isArray() const noexcept { return type() == Type::Array; }
  bool isDictionary() const noexcept { return type() == Type::Dictionary; }
  bool isObject() const noexcept { return type() == Type::Object; }

  // Lenient readers. Strings are read as numbers the way a text field's
  // content is (leading blanks, then an optional sign and digits; anything
  // else gives 0). Null, missing and unrelated kinds give 0 / false / "".
  std::string stringValue() const;  // numbers as description() prints them
  std::int64_t integerValue() const;
  int intValue() const;
  double doubleValue() const;
  bool boolValue() const;  // strings: "Y", "y", "T", "t" or a non-zero leading number
  const Bytes& dataValue() const;  // strings give nothing; use their bytes explicitly
  Date dateValue() const;          // epoch for non-dates
  std::shared_ptr<Object> objectValue() const;
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(objectValue());
  }

  // Typed access without conversion: nullptr unless the value is of that kind.
  const std::string* asString() const noexcept;
  const Array* asArray() const noexcept;
  Array* asArray() noexcept;
  const Dictionary* asDictionary() const noexcept;
  Dictionary* asDictionary() noexcept;

  // Entries of an array or dictionary; 0 for every other kind.
  std::size_t count() const noexcept;
  // Byte length of a string or data; 0 for every other kind.
  std::size_t length() const noexcept;

  // Null-safe lookups: a missing key, an index out of range or a value that
  // is not a container gives a null value.
  const Value& valueForKey(std::string_view key) const noexcept;
  const Value& valueAtIndex(std::size_t index) const noexcept;
  const Value& operator[](std::string_view key) const noexcept { return valueForKey(key); }
  const Value& operator[](const char* key) const noexcept { return valueForKey(key ? key : ""); }
  const Value& operator[](const std::string& key) const noexcept { return valueForKey(key); }
  const Value& operator[](std::size_t index) const noexcept { return valueAtIndex(index); }
  const Value& operator[](int index) const noexcept {
    return index < 0 ? valueAtIndex(static_cast<std::size_t>(-1)) : valueAtIndex(static_cast<std::size_t>(index));
  }
  bool contains(std::string_view key) const noexcept;  // dictionaries only

  // Mutation of containers. A null value turns into an empty container of the
  // needed kind first; any other kind raises NamedException
  // "InvalidArgumentException" (a programming error, never outside input).
  void setValue(std::string key, Value value);  // replaces in place, or appends
  bool removeValue(std::string_view key);      // true when something was removed
  void append(Value value);

  // Text for logs and messages: "12", "1.5", strings unquoted at the top
  // level, containers in a JSON-like form.
  std::string description() const;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

  static const Value& null() noexcept;

 private:
  template <class T>
  struct Box {
    std::unique_ptr<T> p;
  };
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date,
                               Box<Array>, Box<Dictionary>, std::shared_ptr<Object>>;
  Storage storage_;

  void makeContainer(Type type);
};

// An insertion-ordered string-keyed dictionary of values. Keys are unique;
// setting an existing key replaces its value and keeps its position.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Dictionary();
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary&);
  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(const Dictionary&);
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  bool contains(std::string_view key) const noexcept;
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  const Value& get(std::string_view key) const noexcept;  // null when missing
  // Returns the stored value.
  Value& set(std::string key, Value value);
  bool remove(std::string_view key);
  void clear() noexcept;
  std::vector<std::string> keys() const;

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::ptrdiff_t indexOf(std::string_view key) const noexcept;
  void reindex();

  std::vector<Entry> entries_;
  // Built only for larger dictionaries; small ones are searched in order,
  // which is faster and keeps parsed replies compact.
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace platform::base
