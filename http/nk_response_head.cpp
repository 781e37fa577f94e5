/*
 * Packs a parsed response head's header fields into one string and answers lookups by walking it.
 * The constructor makes two passes: the first sums the exact size and the second writes each field
 * as two lengths followed by the name and value bytes. forEachField is the only reader of that
 * layout, and value, view and dictionary all go through it, so the writer's and reader's order
 * must stay in step.
 */
#include "http/nk_response_head.h"

#include <cstdint>
#include <cstring>

#include "platform/net/http_message.h"

namespace courier::http {

namespace {

using Length = std::uint32_t;
// The two length slots that open every field. For example, "Age: 5" takes 4 + 4 + 3 + 1 = 12
// bytes.
constexpr std::size_t kLengthsSize = 2 * sizeof(Length);

// The cast narrows to four bytes. memcpy writes them unaligned into the string, in the machine's
// native order.
char* writeLength(char* at, std::size_t length) {
  const auto value = static_cast<Length>(length);
  std::memcpy(at, &value, sizeof value);
  return at + sizeof value;
}

char* writeText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// memcpy rather than a cast, because a length slot can sit at any byte offset in the string.
Length readLength(const char* at) {
  Length value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

NKResponseHead::NKResponseHead(const platform::net::HttpMessage& head) {
  const auto fields = head.headerFields();
  std::size_t size = 0;
  // This first pass gives the exact size, so the single resize allocates once and leaves no spare
  // room.
  for (const auto field : fields) size += kLengthsSize + field.name.size() + field.value.size();
  fields_.resize(size);
  char* at = fields_.data();
  for (const auto field : fields) {
    // A head is at most a few tens of kilobytes: every length fits.
    at = writeLength(at, field.name.size());
    at = writeLength(at, field.value.size());
    at = writeText(at, field.name);
    at = writeText(at, field.value);
  }
}

template <typename Take>
void NKResponseHead::forEachField(Take&& take) const {
  const char* at = fields_.data();
  const char* const end = at + fields_.size();
  // Each step moves past the lengths, then past the name and value. `at` lands exactly on `end`
  // when the layout is intact; an empty head runs no steps.
  while (at < end) {
    const Length nameLength = readLength(at);
    const Length valueLength = readLength(at + sizeof(Length));
    at += kLengthsSize;
    take(std::string_view(at, nameLength), std::string_view(at + nameLength, valueLength));
    at += nameLength + valueLength;
  }
}

// Owns its result even for a single field, because `joined` and the view into it die with this
// call.
std::optional<std::string> NKResponseHead::value(std::string_view name) const {
  std::string joined;
  const auto found = view(name, joined);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<std::string_view> NKResponseHead::view(std::string_view name, std::string& joined) const {
  std::optional<std::string_view> first;
  bool repeated = false;
  forEachField([&](std::string_view fieldName, std::string_view fieldValue) {
    // The size check runs first, so only names of the right length reach the case-insensitive
    // compare.
    if (fieldName.size() != name.size() || !platform::net::equalsIgnoringCase(fieldName, name)) return;
    if (!first) {
      first = fieldValue;
      return;
    }
    // The first copy happens only on a second match. A single match returns a view into fields_
    // and allocates nothing. With "a" and then "b" under the same name, `joined` becomes "a, b".
    if (!repeated) {
      joined.assign(*first);
      repeated = true;
    }
    joined.append(", ").append(fieldValue);
  });
  // The view then points into the caller's `joined`, so it stays valid only while that string
  // lives and is unchanged.
  if (repeated) return std::string_view(joined);
  return first;
}

NKHeaderDictionary NKResponseHead::dictionary() const {
  NKHeaderDictionary headers;
  forEachField([&](std::string_view name, std::string_view value) {
    // try_emplace keeps the first key spelling it stored. A later name that the map counts as
    // equal only appends its value after ", ".
    auto [entry, added] = headers.try_emplace(std::string(name), value);
    if (!added) entry->second.append(", ").append(value);
  });
  return headers;
}

}  // namespace courier::http
