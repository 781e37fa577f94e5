/*
 * Converts between JSON text and Value. parseJSON first detects the Unicode form from a byte order
 * mark or from the zero bytes of the first characters, and transcodes any form other than UTF-8
 * into UTF-8. It then runs the library's event parser with a ValueBuilder, which assembles the
 * Value directly and enforces the nesting limit; a lone scalar is refused afterwards unless
 * fragments are allowed. writeJSON walks the Value through toJson into an order-keeping library
 * document and dumps it. Every failure becomes an Error in JSONErrorDomain.
 */
#include "platform/base/json.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/base/strings.h"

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

  // The library's event parser calls these members in document order. Returning false from any of
  // them stops the parse and makes sax_parse return false.
  bool null() { return scalar(Value()); }
  bool boolean(bool b) { return scalar(Value(b)); }
  bool number_integer(number_integer_t i) { return scalar(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) { return scalar(Value(static_cast<unsigned long long>(u))); }
  bool number_float(number_float_t d, const string_t&) { return scalar(Value(static_cast<double>(d))); }
  bool string(string_t& s) { return scalar(Value(std::move(s))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value(Dictionary())); }
  // Held until the next scalar or container event, where insert consumes it as the dictionary key.
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Array())); }
  bool end_array() { return close(); }

  // Keeps only the first message, together with the byte position the parser reports.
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

  // Places a value as the root, as the next array element, or under key_ in the open dictionary.
  // It returns a reference to where the value now lives, so open can push that address.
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
    // Counts the containers already open, so maxDepth 1 accepts "[]" and refuses "[[]]": the inner
    // open sees a stack of size 1.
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
  // Addresses of the open containers, innermost last. Its size is the current nesting depth.
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
};

// Recursively copies a Value into the library document. Nesting beyond 10000 levels, non-finite
// doubles, and data, date or object values give InvalidValue. This limit is fixed and separate
// from JSONReadOptions::maxDepth.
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
        // Keys arrive in the Value's order, and the ordered document keeps that order.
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

// JSON may come in any Unicode form. The first two characters of a JSON
// text are ASCII, so the zero bytes among the first four tell the form when
// there is no byte order mark.
enum class UnicodeForm { kUTF8, kUTF16BE, kUTF16LE, kUTF32BE, kUTF32LE };

struct DetectedForm {
  UnicodeForm form = UnicodeForm::kUTF8;
  std::size_t markLength = 0;
};

DetectedForm detectForm(std::string_view text) {
  // Past the end this gives 0x100, which equals no byte, so a short text never matches a mark or a
  // zero-byte pattern.
  auto at = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u; };
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return {UnicodeForm::kUTF8, 3};
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return {UnicodeForm::kUTF32BE, 4};
  // A UTF-16 mark followed by U+0000 is no JSON text, so this is UTF-32.
  if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) return {UnicodeForm::kUTF32LE, 4};
  if (at(0) == 0xFE && at(1) == 0xFF) return {UnicodeForm::kUTF16BE, 2};
  if (at(0) == 0xFF && at(1) == 0xFE) return {UnicodeForm::kUTF16LE, 2};
  // The four-byte patterns are tested first because UTF-32LE "[" (5B 00 00 00) would also pass the
  // UTF-16LE test below.
  if (text.size() >= 4) {
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0) return {UnicodeForm::kUTF32BE, 0};
    if (at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return {UnicodeForm::kUTF32LE, 0};
  }
  if (text.size() >= 2) {
    if (at(0) == 0 && at(1) != 0) return {UnicodeForm::kUTF16BE, 0};
    if (at(0) != 0 && at(1) == 0) return {UnicodeForm::kUTF16LE, 0};
  }
  // Anything else, including a text shorter than two bytes, is taken as UTF-8.
  return {};
}

// UTF-16 or UTF-32 as UTF-8; nullopt, with the byte offset of the bad unit,
// for an unpaired surrogate, a code point past U+10FFFF or a cut-off unit.
std::optional<std::string> toUtf8(std::string_view text, UnicodeForm form, std::size_t& badOffset) {
  const bool bigEndian = form == UnicodeForm::kUTF16BE || form == UnicodeForm::kUTF32BE;
  const std::size_t unitSize = form == UnicodeForm::kUTF16BE || form == UnicodeForm::kUTF16LE ? 2 : 4;
  // Assembles one code unit from its bytes, most significant first, reading them backwards for
  // little endian.
  auto unit = [&](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unitSize; ++i) {
      const std::uint32_t byte = static_cast<unsigned char>(text[offset + (bigEndian ? i : unitSize - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  std::string out;
  out.reserve(text.size() / unitSize + 16);
  std::size_t offset = 0;
  for (; offset + unitSize <= text.size(); offset += unitSize) {
    std::uint32_t codePoint = unit(offset);
    const bool high = codePoint >= 0xD800 && codePoint <= 0xDBFF;
    const bool low = codePoint >= 0xDC00 && codePoint <= 0xDFFF;
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 plus the loop's own step moves past both
    // units.
    if (unitSize == 2 && high && offset + 4 <= text.size()) {
      const std::uint32_t next = unit(offset + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (next - 0xDC00);
        appendUtf8(out, static_cast<char32_t>(codePoint));
        offset += 2;
        continue;
      }
    }
    // A lone surrogate in either width, or a UTF-32 unit past U+10FFFF, is refused at its own
    // offset.
    if (high || low || codePoint > 0x10FFFF) {
      badOffset = offset;
      return std::nullopt;
    }
    appendUtf8(out, static_cast<char32_t>(codePoint));
  }
  // A trailing fragment shorter than one unit leaves offset short of the end.
  if (offset != text.size()) {
    badOffset = offset;
    return std::nullopt;
  }
  return out;
}

}  // namespace

ErrorOr<Value> parseJSON(std::string_view text, const JSONReadOptions& options) {
  const DetectedForm detected = detectForm(text);
  // Drops the byte order mark. Error offsets add its length back, so they count from the start of
  // the caller's bytes.
  text.remove_prefix(detected.markLength);
  // Owns the UTF-8 copy that text points into for the rest of the parse, so it must live in this
  // scope.
  std::optional<std::string> transcoded;
  if (detected.form != UnicodeForm::kUTF8) {
    std::size_t badOffset = 0;
    transcoded = toUtf8(text, detected.form, badOffset);
    if (!transcoded) {
      return jsonError(JSONErrorCode::InvalidText,
                       "invalid JSON near byte " + std::to_string(badOffset + detected.markLength) +
                           ": not a Unicode character");
    }
    text = *transcoded;
  }
  // A depth of zero or less is read as 1, which allows one level of containers.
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
  // Checked only after a full parse, so a malformed scalar text still reports InvalidText.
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
  // Runs the same conversion that writeJSON uses and discards the document, so it costs as much as
  // a write without the dump.
  return !toJson(value, document, 0).has_value();
}

}  // namespace platform::base
