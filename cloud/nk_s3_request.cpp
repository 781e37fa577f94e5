/*
 * Base for the S3 requests. It keeps class-wide credentials and host, signs each request once in
 * the "AWS key:signature" form with HMAC-SHA1, and reads XML replies. main builds the URL if there
 * is none, refuses a request whose invalidRequestReason returns text, and then hands over to
 * NKHTTPRequest. buildRequestHeaders fills in defaults, sorts S3Headers into a canonical block,
 * and asks the subclass hooks canonicalizedResource and stringToSignForHeaders for the text to
 * sign. The XML callbacks turn an S3 error document into a failure and a RequestTimeout code into
 * a retry. Per-request fields are guarded by cancelledLock, class-wide ones by their own mutex.
 */
#include "cloud/nk_s3_request.h"

#include <algorithm>
#include <mutex>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_request_property.h"
#include "cloud/nk_response_media_type.h"
#include "http/nk_http_request_errors.h"
#include "platform/base/strings.h"
#include "platform/base/url.h"
#include "platform/security/hmac.h"

namespace courier::cloud {

using http::NKHTTPRequest;
using platform::base::DateFormatter;
using platform::base::Error;

namespace {

struct SharedValues {
  std::mutex mutex;
  std::optional<std::string> accessKey;
  std::optional<std::string> secretAccessKey;
  std::string host = "s3.amazonaws.com";
};

SharedValues& shared() {
  // Allocated once and never deleted, so it stays usable by any thread still running while static
  // objects are destroyed at exit.
  static SharedValues* values = new SharedValues();
  return *values;
}

}  // namespace

void NKS3Request::initWithURL(std::optional<Url> url) {
  NKHTTPRequest::initWithURL(std::move(url));
  setPersistentConnectionTimeoutSeconds(20);
  std::lock_guard lock(cancelledLock());
  // Subclasses build their URLs from requestScheme, so plain "http" is used unless a caller
  // changes it.
  requestScheme_ = "http";
}

// ---- class-wide values ------------------------------------------------------------------

std::optional<std::string> NKS3Request::sharedAccessKey() {
  std::lock_guard lock(shared().mutex);
  return shared().accessKey;
}
void NKS3Request::setSharedAccessKey(std::optional<std::string> key) {
  std::lock_guard lock(shared().mutex);
  shared().accessKey = std::move(key);
}
std::optional<std::string> NKS3Request::sharedSecretAccessKey() {
  std::lock_guard lock(shared().mutex);
  return shared().secretAccessKey;
}
void NKS3Request::setSharedSecretAccessKey(std::optional<std::string> key) {
  std::lock_guard lock(shared().mutex);
  shared().secretAccessKey = std::move(key);
}
std::string NKS3Request::S3Host() {
  std::lock_guard lock(shared().mutex);
  return shared().host;
}
void NKS3Request::setS3Host(std::string host) {
  std::lock_guard lock(shared().mutex);
  shared().host = std::move(host);
}

// ---- properties ----------------------------------------------------------------------------

NK_REQUEST_PROPERTY(NKS3Request, std::optional<std::string>, accessKey, setAccessKey)
NK_REQUEST_PROPERTY(NKS3Request, std::optional<std::string>, secretAccessKey, setSecretAccessKey)
NK_REQUEST_PROPERTY(NKS3Request, std::optional<std::string>, dateString, setDateString)
NK_REQUEST_PROPERTY(NKS3Request, std::optional<std::string>, accessPolicy, setAccessPolicy)
NK_REQUEST_PROPERTY(NKS3Request, std::string, requestScheme, setRequestScheme)

void NKS3Request::setDate(platform::base::Date date) { setDateString(S3RequestDateFormatter().stringFromDate(date)); }

// ---- signing ---------------------------------------------------------------------------------

NKS3Request::S3HeaderMap NKS3Request::S3Headers() {
  S3HeaderMap headers;
  // Only the access policy is added here; subclasses start from this map and add their own headers
  // to it.
  if (auto policy = accessPolicy()) headers["x-amz-acl"] = *policy;
  return headers;
}

// Used as is by requests that address the account rather than a bucket or object.
std::string NKS3Request::canonicalizedResource() { return "/"; }

std::string NKS3Request::stringToSignForHeaders(const std::string& canonicalHeaders, const std::string& resource) {
  // The verb is followed by two empty lines for the digest and content type, then the date, e.g.
  // "GET\n\n\n<date>\n" + canonical headers + resource.
  return requestMethod() + "\n\n\n" + dateString().value_or("") + "\n" + canonicalHeaders + resource;
}

void NKS3Request::main() {
  // Holds a reference so the request outlives this call even if its other owners drop it during
  // failWithError.
  auto keep = shared_from_this();
  std::lock_guard lock(cancelledLock());
  // An explicit URL wins; one is built only when none is set.
  if (!url()) buildURL();
  if (!error()) {
    if (auto reason = invalidRequestReason()) {
      // The refusal carries NKS3InvalidRequestErrorType with the reason as text.
      // NKHTTPRequest::main is never reached, so nothing is sent.
      failWithError(Error(http::NKHTTPRequestErrorDomain, NKS3InvalidRequestErrorType, *reason));
      return;
    }
  }
  NKHTTPRequest::main();
}

void NKS3Request::buildRequestHeaders() {
  std::lock_guard lock(cancelledLock());
  if (!url()) buildURL();
  NKHTTPRequest::buildRequestHeaders();
  // A HEAD request made for this one signs for itself; every request signs once.
  if (haveSigned_) return;
  haveSigned_ = true;
  // Per-request keys win. The shared ones are read now, at signing time, so shared keys changed
  // after creation still apply to requests that set none.
  if (!accessKey_) accessKey_ = sharedAccessKey();
  if (!secretAccessKey_) secretAccessKey_ = sharedSecretAccessKey();
  // The same string is sent as the Date header and signed, so the two always agree.
  if (!dateString_) setDate(platform::base::now());
  addRequestHeader("Date", *dateString_);

  std::string resource = canonicalizedResource();
  // Canonical headers: lower-cased names in order, one "name:value" line each.
  std::vector<std::pair<std::string, std::string>> canonical;
  // Headers are sent with their names as given, but signed with lower-cased names.
  for (const auto& [name, value] : S3Headers()) {
    canonical.emplace_back(platform::base::asciiToLower(name), value);
    addRequestHeader(name, value);
  }
  // Sorts by lower-cased name, e.g. "x-amz-acl:private\nx-amz-copy-source:src/k\n". The sort is
  // stable, so names that are equal after lowering keep their map order.
  std::stable_sort(canonical.begin(), canonical.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string canonicalHeaders;
  for (const auto& [name, value] : canonical) canonicalHeaders += name + ":" + value + "\n";
  std::string text = stringToSignForHeaders(canonicalHeaders, resource);
  // The raw digest bytes are base64-encoded.
  std::string signature = base64forData(HMACSHA1withKey(secretAccessKey_.value_or(""), text));
  addRequestHeader("Authorization", "AWS " + accessKey_.value_or("") + ":" + signature);
}

// ---- replies ---------------------------------------------------------------------------------

void NKS3Request::requestFinished() {
  // Error statuses are always parsed; a success body is parsed only for subclasses that ask for
  // it. The media type must be exactly "application/xml".
  bool reply = responseStatusCode() >= 300 || readsSuccessfulReplies();
  if (reply && responseMediaType(*this) == "application/xml") {
    // A retry started by a callback shows up as a changed retryCount, which is how this attempt
    // knows to stay silent.
    auto attempt = retryCount();
    parseResponseXML();
    // Started again on a new connection: this attempt reports nothing.
    if (retryCount() != attempt) return;
  }
  // A failure recorded while parsing is reported through failWithError, so the normal finish is
  // skipped.
  if (!error()) NKHTTPRequest::requestFinished();
}

void NKS3Request::parseResponseXML() {
  auto body = responseData();
  if (!body || body->empty()) return;
  // Clears leftovers from an earlier attempt before the new body is read.
  currentXMLElementStack_.clear();
  currentXMLElementContent_.clear();
  platform::base::XMLReader reader(*this);
  if (reader.parse(std::string_view(*body))) return;
  // An abort means a callback already chose the outcome, so it is not reported as a parsing
  // failure.
  if (reader.error().domain() == platform::base::kXMLReaderErrorDomain &&
      reader.error().code() == static_cast<std::int64_t>(platform::base::XMLReaderError::Aborted)) {
    return;  // a callback ended the read on purpose (a retry or a failure)
  }
  Error failure(http::NKHTTPRequestErrorDomain, NKS3ResponseParsingFailedErrorType, "Parsing the resposnse failed");
  // The reader's own error is kept underneath for callers who need its details.
  failure.setUnderlyingError(reader.error());
  failWithError(failure);
}

void NKS3Request::didStartElement(platform::base::XMLReader&, std::string_view name, std::string_view,
                                  const std::vector<platform::base::XMLAttribute>&) {
  // Content is cleared only when an element starts, so at its end a leaf element such as Code or
  // Message holds exactly its own text.
  currentXMLElementContent_.clear();
  currentXMLElementStack_.emplace_back(name);
}

void NKS3Request::foundCharacters(platform::base::XMLReader&, std::string_view text) {
  currentXMLElementContent_ += text;
}

void NKS3Request::didEndElement(platform::base::XMLReader& reader, std::string_view name, std::string_view) {
  if (!currentXMLElementStack_.empty()) currentXMLElementStack_.pop_back();
  // An error document fails the request with the text of its Message element. The read stops
  // there, so later elements cannot change the outcome.
  if (name == "Message") {
    failWithError(Error(http::NKHTTPRequestErrorDomain, NKS3ErrorDocumentErrorType, currentXMLElementContent_));
    reader.abort("S3 error document");
  } else if (name == "Code" && currentXMLElementContent_ == "RequestTimeout") {
    // Granted only once per request; the "Message" that follows must not
    // fail the new attempt.
    if (retryUsingNewConnection()) reader.abort("retried on a new connection");
  }
}

// ---- copies ----------------------------------------------------------------------------------

void NKS3Request::copyS3ConfigurationTo(NKS3Request& other) const {
  // dateString is left out, so a copy signs with a fresh date.
  other.setAccessKey(accessKey());
  other.setSecretAccessKey(secretAccessKey());
  other.setRequestScheme(requestScheme());
  other.setAccessPolicy(accessPolicy());
}

std::shared_ptr<NKHTTPRequest> NKS3Request::makeRequestOfSameClass(std::optional<Url> url) const {
  return NKHTTPRequest::make<NKS3Request>(std::move(url));
}

std::shared_ptr<NKHTTPRequest> NKS3Request::copy() const {
  // Builds a plain NKS3Request; subclasses override this to keep their own class and fields.
  auto other = NKHTTPRequest::make<NKS3Request>(url());
  other->copyConfigurationFrom(*this);
  copyS3ConfigurationTo(*other);
  return other;
}

std::shared_ptr<NKHTTPRequest> NKS3Request::HEADRequest() {
  auto head = NKHTTPRequest::HEADRequest();
  if (auto* s3 = dynamic_cast<NKS3Request*>(head.get())) {
    // A HEAD request signs itself, so it needs the same keys as this one.
    s3->setAccessKey(accessKey());
    s3->setSecretAccessKey(secretAccessKey());
  }
  return head;
}

// ---- helpers -----------------------------------------------------------------------------------

std::string NKS3Request::stringByURLEncodingForS3Path(const std::optional<std::string>& key) {
  // With no key, the result is the root path "/". "/" itself is never escaped, so "a/b c" becomes
  // "/a/b%20c" and keeps its path segments.
  if (!key) return "/";
  // Besides the bytes never legal in a URL, every reserved character but "/", and "~".
  return "/" + platform::base::percentEscape(*key, ":?#[]@!$&'()*+,;=~");
}

DateFormatter& NKS3Request::S3RequestDateFormatter() {
  // Each thread gets its own formatter. The en_US_POSIX locale keeps day and month names in
  // English, and the GMT zone fixes the offset.
  thread_local DateFormatter formatter("EEE, d MMM yyyy HH:mm:ss Z", "en_US_POSIX", platform::base::TimeZone::gmt());
  return formatter;
}

DateFormatter& NKS3Request::S3ResponseDateFormatter() {
  // The ".000Z" is literal text, so this pattern matches only times with zero milliseconds.
  thread_local DateFormatter formatter("yyyy-MM-dd'T'HH:mm:ss'.000Z'", "en_US_POSIX",
                                       platform::base::TimeZone::gmt());
  return formatter;
}

std::optional<platform::base::Date> NKS3Request::dateFromS3String(std::string_view text) {
  if (auto date = S3ResponseDateFormatter().dateFromString(text)) return date;
  // Fallback for any other milliseconds: ".000Z" is read by the first pattern, ".123Z" by this
  // one.
  thread_local DateFormatter withMilliseconds("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", "en_US_POSIX",
                                              platform::base::TimeZone::gmt());
  return withMilliseconds.dateFromString(text);
}

std::string NKS3Request::HMACSHA1withKey(std::string_view key, std::string_view text) {
  auto mac = platform::security::hmac(platform::security::DigestAlgorithm::SHA1, key, text);
  return std::string(mac.begin(), mac.end());
}

bool NKS3Request::isValidBucketName(std::string_view name) {
  // Names must be 3 to 63 characters long, made of dot-separated labels of lowercase letters,
  // digits and hyphens.
  if (name.size() < 3 || name.size() > 63) return false;
  std::size_t start = 0;
  int labels = 0;
  bool allDigitLabels = true;
  // The loop runs while start is at most the size, so a trailing dot leaves one empty label and
  // "abc." is refused. The loop ends when start passes the size.
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view label = name.substr(start, end - start);
    // Empty labels are refused, as in "a..b", and so are labels that begin or end with a hyphen.
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
      // The flag spans every label, so a single non-digit anywhere clears it.
      if (c < '0' || c > '9') allDigitLabels = false;
    }
    ++labels;
    start = end + 1;
  }
  // Refuses only names made of exactly four all-digit labels, the dotted form of an IPv4 address.
  // Three labels, as in "1.2.3", pass.
  return !(labels == 4 && allDigitLabels);
}

}  // namespace courier::cloud
