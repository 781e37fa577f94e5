#pragma once

// A string that costs one pointer while it is empty. A request has many
// fields most requests never set (credentials, realms, file paths, a proxy
// host); inline, their empty strings made every request hundreds of bytes
// larger, paid in page faults when thousands of requests are made at once.
// Reads as the std::string it holds; an empty value allocates nothing. Same
// thread rules as the object it lives in.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace courier::http {

class NKSlimString {
 public:
  NKSlimString() = default;
  NKSlimString(std::string text) { assign(std::move(text)); }  // NOLINT(google-explicit-constructor)
  NKSlimString(const NKSlimString& other) { assign(other.str()); }
  NKSlimString(NKSlimString&&) noexcept = default;
  NKSlimString& operator=(const NKSlimString& other) {
    if (this != &other) assign(other.str());
    return *this;
  }
  NKSlimString& operator=(NKSlimString&&) noexcept = default;
  NKSlimString& operator=(std::string text) {
    assign(std::move(text));
    return *this;
  }

  const std::string& str() const { return text_ ? *text_ : emptyString(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }  // NOLINT(google-explicit-constructor)

  bool empty() const { return text_ == nullptr; }
  void clear() { text_.reset(); }

  friend bool operator==(const NKSlimString& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& emptyString() {
    static const std::string empty;
    return empty;
  }
  void assign(std::string text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
  }

  // Null or a non-empty string.
  std::unique_ptr<std::string> text_;
};

}  // namespace courier::http
