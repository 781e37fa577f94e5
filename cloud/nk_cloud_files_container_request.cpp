/*
 * Builds the Cloud Files account and container requests and the CDN management requests, then
 * reads their replies. Each constructor goes through storageRequestWithMethod or
 * cdnRequestWithMethod(ForContainer), which create the request and address it with a method, the
 * base URL, an escaped container name as the only path segment and a query string. Once a request
 * has finished, header readers turn response headers into text or numbers. containers() parses the
 * XML listing body on its first call through a delegate that the request keeps, holding
 * cancelledLock while it does. The delegate builds one container between each opening and closing
 * "container" tag.
 */
#include "cloud/nk_cloud_files_container_request.h"

#include <cstdlib>

namespace courier::cloud {

using http::NKHTTPRequest;

// ---- shared helpers ------------------------------------------------------------------------------

std::string cloudFilesListingQuery(int limit, const std::optional<std::string>& marker) {
  // With limit 100 and no marker this yields "?format=xml&limit=100"; a limit of 0 leaves the
  // parameter out, while a negative limit is still sent.
  std::string query = "?format=xml";
  if (limit != 0) query += "&limit=" + std::to_string(limit);
  if (marker) query += "&marker=" + NKCloudFilesRequest::escapedQueryValue(*marker);
  return query;
}

std::string cloudFilesHeader(const NKHTTPRequest& request, const char* name) {
  auto headers = request.responseHeaders();
  // A request with no header map, or a map without the name, both give the empty string.
  if (!headers) return "";
  auto it = headers->find(name);
  return it == headers->end() ? std::string() : it->second;
}

std::uint64_t cloudFilesNumberHeader(const NKHTTPRequest& request, const char* name) {
  // Base-10 strtoull: an empty or absent header gives 0, "123abc" gives 123, and a value too large
  // for 64 bits gives the largest unsigned value.
  return std::strtoull(cloudFilesHeader(request, name).c_str(), nullptr, 10);
}

// The listing of a finished request, parsed once into `delegate`.
std::vector<NKCloudFilesContainer> parsedContainers(const NKHTTPRequest& request,
                                                    std::unique_ptr<NKCloudFilesContainerXMLParserDelegate>& delegate) {
  // The delegate is made and filled only once, so later calls return copies of the same list; a
  // missing body is parsed as empty text.
  if (!delegate) {
    delegate = std::make_unique<NKCloudFilesContainerXMLParserDelegate>();
    delegate->parse(request.responseData().value_or(""));
  }
  return delegate->containerObjects();
}

// ---- container listing parse ---------------------------------------------------------------------

void NKCloudFilesContainerXMLParserDelegate::parse(const std::string& body) {
  platform::base::XMLReader reader(*this);
  reader.parse(std::string_view(body));
}

// Each opening tag clears the buffered text, so a field's value is only the text after its own
// opening tag; a new "container" replaces any unfinished one.
void NKCloudFilesContainerXMLParserDelegate::didStartElement(platform::base::XMLReader&, std::string_view name,
                                                             std::string_view,
                                                             const std::vector<platform::base::XMLAttribute>&) {
  if (name == "container") currentObject_ = NKCloudFilesContainer::container();
  currentContent_.clear();
}

void NKCloudFilesContainerXMLParserDelegate::didEndElement(platform::base::XMLReader&, std::string_view name,
                                                           std::string_view) {
  // Elements outside a container, such as the listing's root, are skipped.
  if (!currentObject_) return;
  auto& c = *currentObject_;
  const std::string& text = currentContent_;
  auto number = [&] { return std::strtoull(text.c_str(), nullptr, 10); };
  // Flags are true only for the exact text "True"; "true" or "1" read as false here, unlike the
  // looser cdnEnabled().
  if (name == "name") c.name = text;
  else if (name == "count") c.count = number();
  else if (name == "bytes") c.bytes = number();
  else if (name == "cdn_enabled") c.cdnEnabled = text == "True";
  else if (name == "ttl") c.ttl = number();
  else if (name == "cdn_url") c.cdnURL = text;
  else if (name == "log_retention") c.logRetention = text == "True";
  else if (name == "referrer_acl") c.referrerACL = text;
  else if (name == "useragent_acl") c.useragentACL = text;
  else if (name == "container") {
    // Stores the finished container and clears the current one, so elements up to the next
    // "container" tag are ignored.
    containerObjects_.push_back(std::move(c));
    currentObject_.reset();
  }
}

// ---- account and container requests ----------------------------------------------------------------

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::storageRequestWithMethod(
    const std::string& method, const std::optional<std::string>& containerName, const std::string& queryString) {
  auto request = NKHTTPRequest::make<NKCloudFilesContainerRequest>(std::nullopt);
  std::vector<std::optional<std::string>> segments;
  // Without a container name the request addresses the storage URL itself, as account information
  // and listings need.
  if (containerName) segments.push_back(escapedName(*containerName));
  request->address(method, storageURL(), segments, queryString);
  return request;
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::storageRequestWithMethod(
    const std::string& method, const std::string& queryString) {
  return storageRequestWithMethod(method, std::nullopt, queryString);
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::storageRequestWithMethod(
    const std::string& method) {
  return storageRequestWithMethod(method, std::nullopt, "");
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::accountInfoRequest() {
  return storageRequestWithMethod("HEAD");
}

// Sends the same query as listRequestWithLimit(0, std::nullopt).
std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::listRequest() {
  return storageRequestWithMethod("GET", "?format=xml");
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::listRequestWithLimit(
    int limit, const std::optional<std::string>& marker) {
  return storageRequestWithMethod("GET", cloudFilesListingQuery(limit, marker));
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::createContainerRequest(
    const std::string& containerName) {
  return storageRequestWithMethod("PUT", containerName, "");
}

std::shared_ptr<NKCloudFilesContainerRequest> NKCloudFilesContainerRequest::deleteContainerRequest(
    const std::string& containerName) {
  return storageRequestWithMethod("DELETE", containerName, "");
}

std::uint64_t NKCloudFilesContainerRequest::containerCount() const {
  // Read from the account HEAD reply; 0 when the header is absent or not a number.
  return cloudFilesNumberHeader(*this, "X-Account-Container-Count");
}

std::uint64_t NKCloudFilesContainerRequest::bytesUsed() const {
  return cloudFilesNumberHeader(*this, "X-Account-Bytes-Used");
}

std::vector<NKCloudFilesContainer> NKCloudFilesContainerRequest::containers() {
  // Holding the lock keeps two concurrent first calls from each creating and filling a delegate.
  std::lock_guard lock(cancelledLock());
  return parsedContainers(*this, xmlParserDelegate_);
}

// ---- CDN requests ------------------------------------------------------------------------------------

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::cdnRequestWithMethod(const std::string& method,
                                                                                   const std::string& query) {
  auto request = NKHTTPRequest::make<NKCloudFilesCDNRequest>(std::nullopt);
  // No path segment and no stored name, so containerName() gives std::nullopt for listings.
  request->address(method, cdnManagementURL(), {}, query);
  return request;
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::cdnRequestWithMethodForContainer(
    const std::string& method, const std::string& containerName) {
  auto request = NKHTTPRequest::make<NKCloudFilesCDNRequest>(std::nullopt);
  // Keeps the name as given; only the path segment is escaped.
  request->containerName_ = containerName;
  request->address(method, cdnManagementURL(), {escapedName(containerName)}, "");
  return request;
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::containerInfoRequest(const std::string& containerName) {
  return cdnRequestWithMethodForContainer("HEAD", containerName);
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::listRequest() {
  return cdnRequestWithMethod("GET", "?format=xml");
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::listRequestWithLimit(
    int limit, const std::optional<std::string>& marker, bool /*enabledOnly*/) {
  return cdnRequestWithMethod("GET", cloudFilesListingQuery(limit, marker));
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::putRequestWithContainer(const std::string& containerName) {
  return cdnRequestWithMethodForContainer("PUT", containerName);
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::putRequestWithContainer(const std::string& containerName,
                                                                                      int ttl) {
  auto request = putRequestWithContainer(containerName);
  // The X-Ttl header is added for every value, including 0 and negative ones.
  request->addRequestHeader("X-Ttl", std::to_string(ttl));
  return request;
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::postRequestWithContainer(const std::string& containerName) {
  return cdnRequestWithMethodForContainer("POST", containerName);
}

std::shared_ptr<NKCloudFilesCDNRequest> NKCloudFilesCDNRequest::postRequestWithContainer(const std::string& containerName,
                                                                                       bool cdnEnabled, int ttl) {
  auto request = postRequestWithContainer(containerName);
  // A ttl of 0 leaves X-Ttl out, while X-CDN-Enabled is always sent.
  if (ttl != 0) request->addRequestHeader("X-Ttl", std::to_string(ttl));
  request->addRequestHeader("X-CDN-Enabled", cdnEnabled ? "True" : "False");
  return request;
}

std::optional<std::string> NKCloudFilesCDNRequest::containerName() const {
  std::lock_guard lock(cancelledLock());
  return containerName_;
}

std::optional<std::string> NKCloudFilesCDNRequest::accountName() const {
  std::lock_guard lock(cancelledLock());
  return accountName_;
}

void NKCloudFilesCDNRequest::setAccountName(std::optional<std::string> accountName) {
  std::lock_guard lock(cancelledLock());
  accountName_ = std::move(accountName);
}

// The header map ignores letter case, so "X-Cdn-Enabled" and its kin are found too.
bool NKCloudFilesCDNRequest::cdnEnabled() const {
  auto text = cloudFilesHeader(*this, "X-CDN-Enabled");
  // Six spellings count as enabled; anything else, such as "Yes", " True" or a missing header, is
  // false.
  return text == "True" || text == "true" || text == "TRUE" || text == "1" || text == "YES" || text == "yes";
}
std::string NKCloudFilesCDNRequest::cdnURI() const { return cloudFilesHeader(*this, "X-CDN-URI"); }
std::string NKCloudFilesCDNRequest::cdnSSLURI() const { return cloudFilesHeader(*this, "X-CDN-SSL-URI"); }
// Parsed like the account numbers: 0 when X-TTL is absent.
std::uint64_t NKCloudFilesCDNRequest::cdnTTL() const { return cloudFilesNumberHeader(*this, "X-TTL"); }

std::vector<NKCloudFilesContainer> NKCloudFilesCDNRequest::containers() {
  // Shares the once-only parse and locking of the container request's listing.
  std::lock_guard lock(cancelledLock());
  return parsedContainers(*this, xmlParserDelegate_);
}

}  // namespace courier::cloud
