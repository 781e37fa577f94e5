/*
 * Implements Error's constructors and texts, and failOnError. ErrorOr calls failOnError when
 * value() is read from an error state, which turns that error into a thrown NamedException.
 */
#include "platform/base/error.h"

#include "platform/base/exceptions.h"

namespace platform::base {

Error::Error(std::string domain, std::int64_t code, Dictionary userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Error::Error(std::string domain, std::int64_t code, std::string localizedDescription)
    : domain_(std::move(domain)), code_(code) {
  // localizedDescription() returns this text unchanged when it is not empty.
  userInfo_.set(LocalizedDescriptionKey, Value(std::move(localizedDescription)));
}

void Error::setUserInfoValue(std::string key, Value value) { userInfo_.set(std::move(key), std::move(value)); }

std::string Error::localizedDescription() const {
  const Value& text = userInfo_.get(LocalizedDescriptionKey);
  if (text.isString() && text.length() > 0) return text.stringValue();
  // With no usable text, domain "FileErrorDomain" and code 2 give "The operation could not be
  // completed. (FileErrorDomain error 2.)".
  return "The operation could not be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::localizedFailureReason() const { return userInfo_.get(LocalizedFailureReasonKey).stringValue(); }

std::string Error::description() const {
  return domain_ + " " + std::to_string(code_) + ": " + localizedDescription();
}

void failOnError(const Error& error) {
  // Never returns, because raise always throws.
  raise(InternalInconsistencyException, "value read from a failed result: " + error.description());
}

}  // namespace platform::base
