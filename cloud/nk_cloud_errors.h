#pragma once

// Error codes of the cloud-storage and web-page requests, in the engine's
// domain "NKHTTPRequestErrorDomain". They start above the engine's own codes
// (1 to 11) so that a caller can always tell who failed the request.

#include <cstdint>

namespace courier::cloud {

enum NKCloudErrorType : std::int64_t {
  // S3: the reply XML could not be read ("Parsing the resposnse failed",
  // the reader's error underneath).
  NKS3ResponseParsingFailedErrorType = 201,
  // S3: the service answered with an error document (its "Message" text).
  NKS3ErrorDocumentErrorType = 202,
  // S3: the request cannot be sent as it stands (a bucket name that is not a
  // DNS label sequence, an object request without a key).
  NKS3InvalidRequestErrorType = 203,
  // Cloud Files: a container or object name that cannot address one
  // (empty, "." or "..").
  NKCloudFilesInvalidNameErrorType = 210,
  // Cloud Files: no authentication address is set or configured.
  NKCloudFilesNotConfiguredErrorType = 211,
  // Web page: the reply text could not be read.
  NKWebPageUnreadableResponseErrorType = 100,
  // Web page: parsing, XPath or reading and writing the style sheet failed.
  NKWebPageProcessingErrorType = 101,
};

}  // namespace courier::cloud
