#include "platform/base/json.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform::base {
namespace {

using OrderedJson = nlohmann::ordered_json;

Error jsonError(JSONErrorCode code, std::string text) {
  return Error(JSONErrorDomain, static_cast<std::int64_t>(code), std::move(text));
}

// Builds the Value straight from parser events, so a reply is never held as
// a second document tree.
class ValueBuilder {
 public:
  using number_integer_t = OrderedJson::number_integer_t;
  using number_unsigned_t = OrderedJson::number_unsigned_t;
  using number_float_t = OrderedJson::number_float_t;
  using string_t = OrderedJson::string_t;
  using binary_t = OrderedJson::binary_t;

  explicit ValueBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return scalar(Value()); }
  bool boolean(bool b) { return scalar(Value(b)); }
  bool number_integer(number_integer_t i) { return scalar(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) { return scalar(Value(static_cast<unsigned long long>(u))); }
  bool number_float(number_float_t d, const string_t&) { return scalar(Value(static_cast<double>(d))); }
  bool string(string_t& s) { return scalar(Value(std::move(s))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value(Dictionary())); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array())); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = "invalid JSON near byte " + std::to_string(position) + ": " + e.what();
    return false;
  }

  Value takeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  Value& insert(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Value& parent = *stack_.back();
    if (Array* array = parent.asArray()) {
      array->push_back(std::move(value));
      return array->back();
    }
    // A repeated key keeps its first position and takes the last value.
    return parent.asDictionary()->set(std::move(key_), std::move(value));
  }

  bool scalar(Value value) {
    insert(std::move(value));
    return true;
  }

  // Pointers on the stack stay valid: only the innermost container grows,
  // and each outer one is left alone until its child is closed.
  bool open(Value container) {
    if (static_cast<int>(stack_.size()) >= maxDepth_) {
      return fail("JSON nested deeper than " + std::to_string(maxDepth_) + " levels");
    }
    stack_.push_back(&insert(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  int maxDepth_;
  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
};

std::optional<Error> toJson(const Value& value, OrderedJson& out, int depth) {
  if (depth > 10000) return jsonError(JSONErrorCode::InvalidValue, "value nested too deeply for JSON");
  switch (value.type()) {
    case Value::Type::Null: out = nullptr; return std::nullopt;
    case Value::Type::Bool: out = value.boolValue(); return std::nullopt;
    case Value::Type::Integer: out = value.integerValue(); return std::nullopt;
    case Value::Type::Double: {
      double d = value.doubleValue();
      if (!std::isfinite(d)) return jsonError(JSONErrorCode::InvalidValue, "non-finite number in JSON write");
      out = d;
      return std::nullopt;
    }
    case Value::Type::String: out = *value.asString(); return std::nullopt;
    case Value::Type::Array: {
      out = OrderedJson::array();
      for (const Value& item : *value.asArray()) {
        OrderedJson element;
        if (auto error = toJson(item, element, depth + 1)) return error;
        out.push_back(std::move(element));
      }
      return std::nullopt;
    }
    case Value::Type::Dictionary: {
      out = OrderedJson::object();
      for (const auto& [key, item] : *value.asDictionary()) {
        OrderedJson element;
        if (auto error = toJson(item, element, depth + 1)) return error;
        out.emplace(key, std::move(element));
      }
      return std::nullopt;
    }
    case Value::Type::Data:
    case Value::Type::Date:
    case Value::Type::Object: break;
  }
  return jsonError(JSONErrorCode::InvalidValue, "data, dates and objects have no JSON form");
}

}  // namespace

ErrorOr<Value> parseJSON(std::string_view text, const JSONReadOptions& options) {
  ValueBuilder builder(options.maxDepth > 0 ? options.maxDepth : 1);
  bool ok = false;
  try {
    ok = OrderedJson::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    // The parser reports through parse_error; anything else (allocation) ends up here.
    return jsonError(JSONErrorCode::InvalidText, std::string("JSON could not be read: ") + e.what());
  }
  if (!ok) {
    return jsonError(JSONErrorCode::InvalidText, builder.error().empty() ? "invalid JSON" : builder.error());
  }
  Value root = builder.takeRoot();
  if (!options.allowFragments && !root.isArray() && !root.isDictionary()) {
    return jsonError(JSONErrorCode::NotAContainer, "JSON text is not an array or an object");
  }
  return root;
}

ErrorOr<Value> parseJSON(const Bytes& data, const JSONReadOptions& options) {
  return parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options);
}

ErrorOr<std::string> writeJSON(const Value& value, const JSONWriteOptions& options) {
  OrderedJson document;
  if (auto error = toJson(value, document, 0)) return *error;
  // Invalid UTF-8 in a string is written as U+FFFD rather than failing the
  // whole document.
  return document.dump(options.pretty ? 2 : -1, ' ', false, OrderedJson::error_handler_t::replace);
}

bool isValidJSONObject(const Value& value) {
  if (!value.isArray() && !value.isDictionary()) return false;
  OrderedJson document;
  return !toJson(value, document, 0).has_value();
}

}  // namespace platform::base
