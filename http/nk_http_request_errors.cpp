#include "http/nk_http_request_errors.h"

#include <string>

namespace courier::http {

using platform::base::Error;

namespace {
// Made once and never destroyed: a request's thread may still fail a request
// with one of these while the process exits and runs its static destructors.
const Error& described(NKHTTPRequestErrorType code, const char* text) {
  return *new Error(NKHTTPRequestErrorDomain, code, std::string(text));
}
}  // namespace

const Error& NKRequestTimedOutError() {
  static const Error& error = described(NKRequestTimedOutErrorType, nk_error_text::kTimedOut);
  return error;
}
const Error& NKAuthenticationError() {
  static const Error& error = described(NKAuthenticationErrorType, nk_error_text::kAuthenticationNeeded);
  return error;
}
const Error& NKRequestCancelledError() {
  static const Error& error = described(NKRequestCancelledErrorType, nk_error_text::kCancelled);
  return error;
}
const Error& NKUnableToCreateRequestError() {
  static const Error& error = described(NKUnableToCreateRequestErrorType, nk_error_text::kUnableToCreateRequest);
  return error;
}
const Error& NKTooMuchRedirectionError() {
  static const Error& error = described(NKTooMuchRedirectionErrorType, nk_error_text::kTooManyRedirects);
  return error;
}

Error makeNKError(NKHTTPRequestErrorType code, std::string description, const Error* underlying) {
  Error error(NKHTTPRequestErrorDomain, code, std::move(description));
  if (underlying != nullptr) error.setUnderlyingError(*underlying);
  return error;
}

}  // namespace courier::http
