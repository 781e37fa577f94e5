/*
 * Builds the Cloud Files requests for one container and its objects, and reads their replies.
 * Every factory goes through make(), which records the raw container name, escapes the container
 * and optional object path into URL segments, and passes them with the session's storage URL to
 * address(). The put and post variants then add headers or a body. Once the request has finished,
 * object() rebuilds one object from the reply's URL, headers and body. objects() parses an XML
 * listing once through the delegate callbacks, which share currentObject_, currentContent_ and
 * objects_ and run while objects() holds cancelledLock().
 */
#include "cloud/nk_cloud_files_object_request.h"

#include <strings.h>

#include <cstdlib>

#include "cloud/nk_cloud_files_container_request.h"
#include "platform/base/url.h"

namespace courier::cloud {

using http::NKHTTPRequest;

namespace {
// Header names with this prefix are user metadata: addMetadataHeaders() prepends it and object()
// strips it, so Metadata keys never include it.
constexpr std::string_view kMetadataPrefix = "X-Object-Meta-";
}  // namespace

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::make(const std::string& method,
                                                                           const std::string& containerName,
                                                                           const std::optional<std::string>& objectPath,
                                                                           const std::string& query) {
  // Created without a URL. address() sets one, or leaves it unset when a name is refused, so that
  // main() fails the request.
  auto request = NKHTTPRequest::make<NKCloudFilesObjectRequest>(std::nullopt);
  // Stored unescaped because object() escapes it again to find where the object name starts in the
  // reply URL.
  request->containerName_ = containerName;
  // A refused container name ("", "." or "..") becomes a nullopt segment here; address() stops at
  // it and records the refusal instead of building a URL.
  std::vector<std::optional<std::string>> segments{escapedName(containerName)};
  if (objectPath) segments.push_back(escapedObjectPath(*objectPath));
  // storageURL() is read at this point, so a request made before authenticate() has succeeded has
  // no storage base.
  request->address(method, storageURL(), segments, query);
  return request;
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::storageRequestWithMethod(
    const std::string& method, const std::string& containerName) {
  return make(method, containerName, std::nullopt, "");
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::storageRequestWithMethod(
    const std::string& method, const std::string& containerName, const std::string& queryString) {
  return make(method, containerName, std::nullopt, queryString);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::storageRequestWithMethodForObject(
    const std::string& method, const std::string& containerName, const std::string& objectPath) {
  return make(method, containerName, objectPath, "");
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::containerInfoRequest(
    const std::string& containerName) {
  return storageRequestWithMethod("HEAD", containerName);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::objectInfoRequest(const std::string& containerName,
                                                                                      const std::string& objectPath) {
  return storageRequestWithMethodForObject("HEAD", containerName, objectPath);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::listRequestWithContainer(
    const std::string& containerName) {
  // Passes limit 0 with no marker, prefix or path; cloudFilesListingQuery decides what 0 means.
  return listRequestWithContainer(containerName, 0, std::nullopt, std::nullopt, std::nullopt);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::listRequestWithContainer(
    const std::string& containerName, int limit, const std::optional<std::string>& marker,
    const std::optional<std::string>& prefix, const std::optional<std::string>& path) {
  return storageRequestWithMethod("GET", containerName,
                                  queryStringWithContainer(containerName, limit, marker, prefix, path));
}

std::string NKCloudFilesObjectRequest::queryStringWithContainer(const std::string&, int limit,
                                                                const std::optional<std::string>& marker,
                                                                const std::optional<std::string>&,
                                                                const std::optional<std::string>& path) {
  // The path is escaped and appended after "&". For example, path "photos/2020" adds
  // "&path=photos%2F2020", because escapeUrlComponent escapes "/" as well.
  std::string query = cloudFilesListingQuery(limit, marker);
  if (path) query += "&path=" + escapedQueryValue(*path);
  return query;
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::getObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
  return storageRequestWithMethodForObject("GET", containerName, objectPath);
}

void NKCloudFilesObjectRequest::addMetadataHeaders(const Metadata& metadata) {
  // For example, {"Color": "red"} is sent as the header "X-Object-Meta-Color: red". Keys are
  // neither checked nor escaped.
  for (const auto& [name, value] : metadata) addRequestHeader(std::string(kMetadataPrefix) + name, value);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::putObjectRequestWithContainer(
    const std::string& containerName, const NKCloudFilesObject& object) {
  // Only the object's name, contentType, data and metadata are used; its hash, bytes and
  // lastModified are not sent.
  return putObjectRequestWithContainer(containerName, object.name, object.contentType, object.data, object.metadata,
                                       std::nullopt);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::putObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const std::string& objectData, const Metadata& metadata, const std::optional<std::string>&) {
  auto request = storageRequestWithMethodForObject("PUT", containerName, objectPath);
  request->addRequestHeader("Content-Type", contentType);
  request->addMetadataHeaders(metadata);
  // The whole body is held in memory; the FromFile variant streams it from disk instead.
  request->appendPostData(objectData);
  return request;
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::putObjectRequestWithContainerFromFile(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const std::string& filePath, const Metadata& metadata, const std::optional<std::string>&) {
  auto request = storageRequestWithMethodForObject("PUT", containerName, objectPath);
  request->addRequestHeader("Content-Type", contentType);
  request->addMetadataHeaders(metadata);
  // The body is read from filePath when the request runs, not here, so the file must still exist
  // at that time.
  request->setShouldStreamPostDataFromDisk(true);
  request->setPostBodyFilePath(filePath);
  return request;
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const NKCloudFilesObject& object) {
  return postObjectRequestWithContainer(containerName, object.name, object.metadata);
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::postObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath, const Metadata& metadata) {
  // Sets no Content-Type and no body: the POST carries only the metadata headers.
  auto request = storageRequestWithMethodForObject("POST", containerName, objectPath);
  request->addMetadataHeaders(metadata);
  return request;
}

std::shared_ptr<NKCloudFilesObjectRequest> NKCloudFilesObjectRequest::deleteObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath) {
  return storageRequestWithMethodForObject("DELETE", containerName, objectPath);
}

// ---- replies -------------------------------------------------------------------------------------------

std::optional<std::string> NKCloudFilesObjectRequest::containerName() const {
  // Name fields share cancelledLock() with the engine's properties, so they can be read while the
  // request runs on another thread.
  std::lock_guard lock(cancelledLock());
  return containerName_;
}

std::optional<std::string> NKCloudFilesObjectRequest::accountName() const {
  std::lock_guard lock(cancelledLock());
  return accountName_;
}

void NKCloudFilesObjectRequest::setAccountName(std::optional<std::string> accountName) {
  std::lock_guard lock(cancelledLock());
  accountName_ = std::move(accountName);
}

std::uint64_t NKCloudFilesObjectRequest::containerObjectCount() const {
  return cloudFilesNumberHeader(*this, "X-Container-Object-Count");
}

std::uint64_t NKCloudFilesObjectRequest::containerBytesUsed() const {
  return cloudFilesNumberHeader(*this, "X-Container-Bytes-Used");
}

NKCloudFilesObject NKCloudFilesObjectRequest::object() const {
  // Holds the lock for the whole read, so the URL, headers and body all come from the same state.
  std::lock_guard lock(cancelledLock());
  NKCloudFilesObject object;
  // The name is what follows the storage path and the escaped container: a
  // container name that also occurs earlier in the path (or inside the
  // object's own name) cannot shift it.
  if (auto target = url(); target && containerName_) {
    std::string prefix;
    if (auto storage = storageURL()) {
      if (auto base = Url::parse(*storage)) prefix = base->path();
    }
    prefix += "/" + escapedName(*containerName_).value_or("") + "/";
    const std::string& path = target->path();
    // If the path does not start with the prefix, for instance because the storage URL changed
    // after the request was built, the name stays empty.
    if (path.compare(0, prefix.size(), prefix) == 0) {
      // If percentUnescape fails, the still-escaped remainder is used as the name.
      object.name = platform::base::percentUnescape(path.substr(prefix.size())).value_or(path.substr(prefix.size()));
    }
  }
  object.hash = cloudFilesHeader(*this, "ETag");
  object.bytes = cloudFilesNumberHeader(*this, "Content-Length");
  object.contentType = cloudFilesHeader(*this, "Content-Type");
  object.lastModified = platform::base::parseHttpDate(cloudFilesHeader(*this, "Last-Modified"));
  if (auto headers = responseHeaders()) {
    for (const auto& [name, value] : *headers) {
      // The match ignores letter case, and a header equal to the bare prefix is skipped, so keys
      // are never empty. Each key keeps the header's own case: "x-object-meta-Color" gives
      // "Color".
      if (name.size() > kMetadataPrefix.size() &&
          strncasecmp(name.c_str(), kMetadataPrefix.data(), kMetadataPrefix.size()) == 0) {
        object.metadata[name.substr(kMetadataPrefix.size())] = value;
      }
    }
  }
  // A missing body gives empty data.
  object.data = responseData().value_or("");
  return object;
}

std::vector<NKCloudFilesObject> NKCloudFilesObjectRequest::objects() {
  std::lock_guard lock(cancelledLock());
  // The result is cached even when it is empty. Calling objects() before the reply arrives keeps
  // an empty listing for good, because later calls never parse again.
  if (!objects_) {
    // Engaged before parsing because didEndElement() pushes into *objects_ without checking it.
    objects_.emplace();
    std::string body = responseData().value_or("");
    // The reader calls back into this object while cancelledLock() is held, so the callbacks run
    // under the lock and do not take it again.
    platform::base::XMLReader reader(*this);
    reader.parse(std::string_view(body));
  }
  return *objects_;
}

void NKCloudFilesObjectRequest::didStartElement(platform::base::XMLReader&, std::string_view name, std::string_view,
                                                const std::vector<platform::base::XMLAttribute>&) {
  // Each <object> starts a fresh entry. Elements outside an object are ignored when they end,
  // because currentObject_ is empty then.
  if (name == "object") currentObject_ = NKCloudFilesObject::object();
  // Cleared at every start, so the text of a leaf element such as <name> is only what
  // foundCharacters() collected after that element opened.
  currentContent_.clear();
}

void NKCloudFilesObjectRequest::didEndElement(platform::base::XMLReader&, std::string_view name, std::string_view) {
  if (!currentObject_) return;
  auto& o = *currentObject_;
  const std::string& text = currentContent_;
  // Field tags count only while an object is open. For example, "<bytes>1024</bytes>" sets 1024,
  // and non-numeric text gives 0 through strtoull.
  if (name == "name") o.name = text;
  else if (name == "hash") o.hash = text;
  else if (name == "bytes") o.bytes = std::strtoull(text.c_str(), nullptr, 10);
  else if (name == "content_type") o.contentType = text;
  else if (name == "last_modified") o.lastModified = dateFromString(text);
  else if (name == "object") {
    // The finished object is moved into the list and the slot is reset, so field tags after it are
    // ignored until the next <object>.
    objects_->push_back(std::move(o));
    currentObject_.reset();
  }
}

}  // namespace courier::cloud
