#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "platform/base/value.h"

namespace platform::base {

// An error report: a domain, an integer code and user information. The user
// information is a dictionary of values with a few well-known keys below plus
// anything the domain adds. Errors are plain values; copy them freely, any
// thread.
class Error {
 public:
  // Well-known user-information keys.
  static constexpr const char* LocalizedDescriptionKey = "LocalizedDescription";
  static constexpr const char* LocalizedFailureReasonKey = "LocalizedFailureReason";

  Error() = default;  // empty domain, code 0
  Error(std::string domain, std::int64_t code, Dictionary userInfo = {});
  Error(std::string domain, std::int64_t code, std::string localizedDescription);

  const std::string& domain() const noexcept { return domain_; }
  std::int64_t code() const noexcept { return code_; }
  const Dictionary& userInfo() const noexcept { return userInfo_; }
  void setUserInfoValue(std::string key, Value value);

  // The description from the user information, or a generic sentence naming
  // the domain and code when there is none.
  std::string localizedDescription() const;
  // Empty when none was given.
  std::string localizedFailureReason() const;

  const std::shared_ptr<const Error>& underlyingError() const noexcept { return underlying_; }
  void setUnderlyingError(std::shared_ptr<const Error> error) { underlying_ = std::move(error); }
  void setUnderlyingError(const Error& error) { underlying_ = std::make_shared<const Error>(error); }

  // "domain code: description" for logs.
  std::string description() const;

  // Errors are the same failure when domain and code match; texts may differ.
  friend bool operator==(const Error& a, const Error& b) {
    return a.domain_ == b.domain_ && a.code_ == b.code_;
  }

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  Dictionary userInfo_;
  std::shared_ptr<const Error> underlying_;
};

[[noreturn]] void failOnError(const Error& error);

// Either a result or the Error that prevented it. Check with ok() (or
// operator bool) before value(); value() on an error raises NamedException
// "InternalInconsistencyException".
template <class T>
class ErrorOr {
 public:
  ErrorOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  const T& value() const& { checkValue(); return std::get<0>(state_); }
  T& value() & { checkValue(); return std::get<0>(state_); }
  T&& value() && { checkValue(); return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The error; an empty Error when there is a value.
  const Error& error() const noexcept {
    static const Error none;
    return ok() ? none : std::get<1>(state_);
  }

 private:
  void checkValue() const {
    if (!ok()) failOnError(std::get<1>(state_));
  }
  std::variant<T, Error> state_;
};

}  // namespace platform::base
