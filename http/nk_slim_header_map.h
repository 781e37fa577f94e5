#pragma once

// The caller's request headers at the cost of one pointer while there are
// none: most requests add none of their own (the defaults go straight into
// the message), and an empty map inline made every request, kept by its
// caller after it finished, 40 bytes larger. Reads as the map it holds;
// same thread rules as the object it lives in.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/nk_http_types.h"

namespace courier::http {

class NKSlimHeaderMap {
 public:
  NKSlimHeaderMap() = default;
  NKSlimHeaderMap(const NKSlimHeaderMap& other) { *this = other.map(); }
  NKSlimHeaderMap(NKSlimHeaderMap&&) noexcept = default;
  NKSlimHeaderMap& operator=(const NKSlimHeaderMap& other) {
    if (this != &other) *this = other.map();
    return *this;
  }
  NKSlimHeaderMap& operator=(NKSlimHeaderMap&&) noexcept = default;
  NKSlimHeaderMap& operator=(NKRequestHeaders headers) {
    if (headers.empty()) {
      headers_.reset();
    } else {
      headers_ = std::make_unique<NKRequestHeaders>(std::move(headers));
    }
    return *this;
  }

  const NKRequestHeaders& map() const { return headers_ ? *headers_ : none(); }
  operator const NKRequestHeaders&() const { return map(); }  // NOLINT(google-explicit-constructor)

  // The value for `name`, made (empty) when absent.
  std::string& operator[](const std::string& name) {
    if (!headers_) headers_ = std::make_unique<NKRequestHeaders>();
    return (*headers_)[name];
  }
  void erase(std::string_view name) {
    if (!headers_) return;
    if (auto found = headers_->find(name); found != headers_->end()) headers_->erase(found);
  }
  NKRequestHeaders::const_iterator find(std::string_view name) const { return map().find(name); }
  NKRequestHeaders::const_iterator begin() const { return map().begin(); }
  NKRequestHeaders::const_iterator end() const { return map().end(); }

 private:
  static const NKRequestHeaders& none() {
    static const NKRequestHeaders empty;
    return empty;
  }

  // Null or the headers given so far.
  std::unique_ptr<NKRequestHeaders> headers_;
};

}  // namespace courier::http
