#include "http/nk_http_request_errors.h"

#include <string>

namespace courier::http {

using platform::base::Error;

namespace {
Error described(NKHTTPRequestErrorType code, const char* text) { return Error(NKHTTPRequestErrorDomain, code, std::string(text)); }
}  // namespace

const Error& NKRequestTimedOutError() {
  static const Error error = described(NKRequestTimedOutErrorType, nk_error_text::kTimedOut);
  return error;
}
const Error& NKAuthenticationError() {
  static const Error error = described(NKAuthenticationErrorType, nk_error_text::kAuthenticationNeeded);
  return error;
}
const Error& NKRequestCancelledError() {
  static const Error error = described(NKRequestCancelledErrorType, nk_error_text::kCancelled);
  return error;
}
const Error& NKUnableToCreateRequestError() {
  static const Error error = described(NKUnableToCreateRequestErrorType, nk_error_text::kUnableToCreateRequest);
  return error;
}
const Error& NKTooMuchRedirectionError() {
  static const Error error = described(NKTooMuchRedirectionErrorType, nk_error_text::kTooManyRedirects);
  return error;
}

Error makeNKError(NKHTTPRequestErrorType code, std::string description, const Error* underlying) {
  Error error(NKHTTPRequestErrorDomain, code, std::move(description));
  if (underlying != nullptr) error.setUnderlyingError(*underlying);
  return error;
}

namespace {
std::string fill(const char* format, const std::string* args, std::size_t count) {
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < count) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
}  // namespace

std::string nkFormat(const char* format, const std::string& a) { return fill(format, &a, 1); }
std::string nkFormat(const char* format, const std::string& a, const std::string& b) {
  const std::string args[2] = {a, b};
  return fill(format, args, 2);
}

}  // namespace courier::http
