#pragma once

// The engine's error domain, its codes and the fixed texts of its errors.
// Tests and callers compare against these names, never against literals.

#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace courier::http {

inline constexpr const char* NKHTTPRequestErrorDomain = "NKHTTPRequestErrorDomain";

enum NKHTTPRequestErrorType : std::int64_t {
  NKConnectionFailureErrorType = 1,
  NKRequestTimedOutErrorType = 2,
  NKAuthenticationErrorType = 3,
  NKRequestCancelledErrorType = 4,
  NKUnableToCreateRequestErrorType = 5,
  NKInternalErrorWhileBuildingRequestType = 6,
  NKInternalErrorWhileApplyingCredentialsType = 7,
  NKFileManagementError = 8,
  NKTooMuchRedirectionErrorType = 9,
  NKUnhandledExceptionError = 10,
  NKCompressionError = 11,
};

namespace nk_error_text {
inline constexpr const char* kConnectionFailure = "A connection failure occurred";
inline constexpr const char* kSSLProblemFormat =
    "%s: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date)";
inline constexpr const char* kTimedOut = "The request timed out";
inline constexpr const char* kAuthenticationNeeded = "Authentication needed";
inline constexpr const char* kCancelled = "The request was cancelled";
inline constexpr const char* kUnableToCreateRequest = "Unable to create request (bad url?)";
inline constexpr const char* kUnableToCreateReadStream = "Unable to create read stream";
inline constexpr const char* kUnableToStartConnection = "Unable to start HTTP connection";
inline constexpr const char* kProxyInformation = "Unable to obtain information on proxy servers needed for request";
inline constexpr const char* kNoAuthenticationObject = "Failed to get authentication object from response headers";
inline constexpr const char* kFailedToApplyCredentials = "Failed to apply credentials to request";
inline constexpr const char* kFailedToApplyProxyCredentials = "Failed to apply proxy credentials to request";
inline constexpr const char* kTooManyRedirects = "The request failed because it redirected too many times";
inline constexpr const char* kAttributesFormat = "Failed to get attributes for file at path '%s'";
inline constexpr const char* kMoveFormat = "Failed to move file from '%s' to '%s'";
inline constexpr const char* kDeleteFormat = "Failed to delete file at path '%s'";
// A body file that cannot be read, or a body store that cannot be written,
// fails the request: sending what was read so far would pass a cut body off
// as the whole.
inline constexpr const char* kReadFormat = "Failed to read file at path '%s'";
inline constexpr const char* kWriteFormat = "Failed to write file at path '%s'";
// A redirect whose target is neither http nor https is refused: following it
// would hand the request (and its headers) to an arbitrary handler.
inline constexpr const char* kUnsupportedRedirectFormat = "Refused to redirect to '%s': only http and https are followed";
}  // namespace nk_error_text

// The shared, never-changing errors of codes 2, 3, 4, 5 and 9 (description
// only). Any thread.
const platform::base::Error& NKRequestTimedOutError();
const platform::base::Error& NKAuthenticationError();
const platform::base::Error& NKRequestCancelledError();
const platform::base::Error& NKUnableToCreateRequestError();
const platform::base::Error& NKTooMuchRedirectionError();

// An engine error with a description and, when given, an underlying error.
platform::base::Error makeNKError(NKHTTPRequestErrorType code, std::string description,
                                  const platform::base::Error* underlying = nullptr);

}  // namespace courier::http
