#pragma once

// The header fields of a response head, kept by a request after its read
// stream is gone. A finished request lives as long as its caller keeps it,
// and the parsed message it was read into is large (the message itself, a
// field vector with room to spare, a string per long value), all allocated on
// the network thread: kept per request, it made that thread's heap grow by a
// page every second request. Here every field sits in one string, sized to
// fit. Read-only once made; same thread rules as the request that holds it.

#include <optional>
#include <string>
#include <string_view>

#include "http/nk_http_types.h"

namespace platform::net {
class HttpMessage;
}

namespace courier::http {

class NKResponseHead {
 public:
  // The fields of `head` in wire order, repeated ones separate.
  explicit NKResponseHead(const platform::net::HttpMessage& head);

  // One field's value, names compared without letter case, repeated fields
  // joined with ", " (as HttpMessage::headerFieldValue); nullopt when absent.
  std::optional<std::string> value(std::string_view name) const;
  // The same without a copy where the field comes once: a view into this
  // head; repeated fields are joined into `joined`, and the view is of it.
  std::optional<std::string_view> view(std::string_view name, std::string& joined) const;
  // The map a caller sees: repeated names joined with ", ", the first
  // spelling of a name kept.
  NKHeaderDictionary dictionary() const;

 private:
  // Calls take(name, value) for every field in order.
  template <typename Take>
  void forEachField(Take&& take) const;

  // Per field, in wire order: the name's length and the value's length (four
  // bytes each, native order), then the name and the value. A lookup skips a
  // field by its lengths and compares only names of the right length.
  std::string fields_;
};

}  // namespace courier::http
