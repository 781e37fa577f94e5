#pragma once

#include <stdexcept>
#include <string>

#include "platform/base/value.h"

namespace platform::base {

// Common exception names.
inline constexpr const char* InvalidArgumentException = "InvalidArgumentException";
inline constexpr const char* RangeException = "RangeException";
inline constexpr const char* InternalInconsistencyException = "InternalInconsistencyException";
inline constexpr const char* GenericException = "GenericException";
inline constexpr const char* InvalidUnarchiveOperationException = "InvalidUnarchiveOperationException";

// A named exception raised for programming errors (an invalid request added to
// a queue, an argument out of range). Outside input never raises one: it gets
// an Error instead. what() gives "name: reason".
class NamedException : public std::runtime_error {
 public:
  NamedException(std::string name, std::string reason, Dictionary userInfo = {});

  const std::string& name() const noexcept { return name_; }
  const std::string& reason() const noexcept { return reason_; }
  const Dictionary& userInfo() const noexcept { return userInfo_; }

 private:
  std::string name_;
  std::string reason_;
  Dictionary userInfo_;
};

// Throws a NamedException.
[[noreturn]] void raise(std::string name, std::string reason, Dictionary userInfo = {});

}  // namespace platform::base
