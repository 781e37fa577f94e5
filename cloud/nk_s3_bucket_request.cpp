/*
 * Builds and reads S3 bucket and service requests. NKS3BucketRequest keeps its bucket,
 * sub-resource and listing parameters as properties under cancelledLock(). buildURL() turns them
 * into a host-style URL and canonicalizedResource() into the path form. Its XML callbacks fill
 * objects_, commonPrefixes_ and isTruncated_ from a listing reply. NKS3ServiceRequest addresses
 * the bare S3 host and collects the account's buckets and owner. Both hand unclaimed elements to
 * NKS3Request's handlers and pop the shared element stack themselves for the elements they claim.
 */
#include "cloud/nk_s3_bucket_request.h"

#include <cstdlib>

#include "cloud/nk_request_property.h"
#include "platform/base/url.h"

namespace courier::cloud {

using http::NKHTTPRequest;

// Each generated getter and setter locks cancelledLock(), so properties can be set from any
// thread; copy() uses these setters.
NK_REQUEST_PROPERTY(NKS3BucketRequest, std::optional<std::string>, bucket, setBucket)
NK_REQUEST_PROPERTY(NKS3BucketRequest, std::optional<std::string>, subResource, setSubResource)
NK_REQUEST_PROPERTY(NKS3BucketRequest, std::optional<std::string>, prefix, setPrefix)
NK_REQUEST_PROPERTY(NKS3BucketRequest, std::optional<std::string>, marker, setMarker)
NK_REQUEST_PROPERTY(NKS3BucketRequest, std::optional<std::string>, delimiter, setDelimiter)
NK_REQUEST_PROPERTY(NKS3BucketRequest, int, maxResultCount, setMaxResultCount)

std::vector<NKS3BucketObject> NKS3BucketRequest::objects() const {
  // Returns a copy taken under the lock; the listing is complete only after the reply has been
  // parsed.
  std::lock_guard lock(cancelledLock());
  return objects_;
}
std::vector<std::string> NKS3BucketRequest::commonPrefixes() const {
  std::lock_guard lock(cancelledLock());
  return commonPrefixes_;
}
bool NKS3BucketRequest::isTruncated() const {
  std::lock_guard lock(cancelledLock());
  return isTruncated_;
}

std::shared_ptr<NKS3BucketRequest> NKS3BucketRequest::requestWithBucket(const std::string& bucket) {
  auto request = NKHTTPRequest::make<NKS3BucketRequest>(std::nullopt);
  // Sets only the bucket; the URL comes later from buildURL().
  request->setBucket(bucket);
  return request;
}

std::shared_ptr<NKS3BucketRequest> NKS3BucketRequest::requestWithBucket(const std::string& bucket,
                                                                        const std::string& subResource) {
  auto request = requestWithBucket(bucket);
  request->setSubResource(subResource);
  return request;
}

std::shared_ptr<NKS3BucketRequest> NKS3BucketRequest::PUTRequestWithBucket(const std::string& bucket) {
  auto request = requestWithBucket(bucket);
  request->setRequestMethod("PUT");
  return request;
}

std::shared_ptr<NKS3BucketRequest> NKS3BucketRequest::DELETERequestWithBucket(const std::string& bucket) {
  auto request = requestWithBucket(bucket);
  request->setRequestMethod("DELETE");
  return request;
}

void NKS3BucketRequest::buildURL() {
  std::lock_guard lock(cancelledLock());
  // An empty sub-resource counts as none.
  bool hasSubResource = subResource_ && !subResource_->empty();
  std::string base = requestScheme() + "://" + bucket_.value_or("") + "." + S3Host();
  // The sub-resource opens the query, so listing parameters join it with "&": sub-resource "acl"
  // with prefix "a b" gives ".../?acl&prefix=a%20b".
  if (hasSubResource) base += "/?" + *subResource_;
  std::vector<std::string> parameters;
  auto escaped = [](const std::string& value) { return platform::base::escapeUrlComponent(value); };
  if (prefix_) parameters.push_back("prefix=" + escaped(*prefix_));
  if (marker_) parameters.push_back("marker=" + escaped(*marker_));
  if (delimiter_) parameters.push_back("delimiter=" + escaped(*delimiter_));
  // A count of zero or less sends no max-keys.
  if (maxResultCount_ >= 1) parameters.push_back("max-keys=" + std::to_string(maxResultCount_));
  std::string text = base;
  if (!parameters.empty()) {
    std::string joined;
    for (const auto& parameter : parameters) joined += (joined.empty() ? "" : "&") + parameter;
    text += (hasSubResource ? "&" : "?") + joined;
  }
  setURL(Url::parse(text));
}

std::string NKS3BucketRequest::canonicalizedResource() {
  std::lock_guard lock(cancelledLock());
  // For bucket "photos" this gives "/photos/", or "/photos/?acl" with a sub-resource, even though
  // the URL carries the bucket in the host.
  std::string resource = "/" + bucket_.value_or("") + "/";
  if (subResource_ && !subResource_->empty()) resource += "?" + *subResource_;
  return resource;
}

std::optional<std::string> NKS3BucketRequest::invalidRequestReason() {
  // An unset bucket is checked as "".
  if (!isValidBucketName(bucket().value_or(""))) return "Invalid bucket name '" + bucket().value_or("") + "'";
  return std::nullopt;
}

std::shared_ptr<NKHTTPRequest> NKS3BucketRequest::copy() const {
  // Starts from this request's current URL; parsed listing results are not carried over.
  auto other = NKHTTPRequest::make<NKS3BucketRequest>(url());
  other->copyConfigurationFrom(*this);
  copyS3ConfigurationTo(*other);
  // Locks only this request; each setter locks the copy's own cancelledLock().
  std::lock_guard lock(cancelledLock());
  other->setBucket(bucket_);
  other->setSubResource(subResource_);
  other->setPrefix(prefix_);
  other->setMarker(marker_);
  other->setMaxResultCount(maxResultCount_);
  other->setDelimiter(delimiter_);
  return other;
}

std::shared_ptr<NKHTTPRequest> NKS3BucketRequest::HEADRequest() {
  auto head = NKS3Request::HEADRequest();
  // The base may return another class, so only a bucket request receives the bucket and
  // sub-resource. Prefix, marker, delimiter and max-keys are not carried over.
  if (auto* listing = dynamic_cast<NKS3BucketRequest*>(head.get())) {
    listing->setBucket(bucket());
    listing->setSubResource(subResource());
  }
  return head;
}

std::shared_ptr<NKHTTPRequest> NKS3BucketRequest::makeRequestOfSameClass(std::optional<Url> url) const {
  return NKHTTPRequest::make<NKS3BucketRequest>(std::move(url));
}

void NKS3BucketRequest::didStartElement(platform::base::XMLReader& reader, std::string_view name,
                                        std::string_view namespaceURI,
                                        const std::vector<platform::base::XMLAttribute>& attributes) {
  // Each <Contents> opens an object stamped with this request's bucket name.
  if (name == "Contents") currentObject_ = NKS3BucketObject::objectWithBucket(bucket_.value_or(""));
  NKS3Request::didStartElement(reader, name, namespaceURI, attributes);
}

void NKS3BucketRequest::didEndElement(platform::base::XMLReader& reader, std::string_view name,
                                      std::string_view namespaceURI) {
  const std::string& text = currentXMLElementContent_;
  auto& stack = currentXMLElementStack_;
  // Field tags count only inside an open Contents, so an owner's ID and DisplayName inside it set
  // that object's ownerID and ownerName.
  if (name == "Contents" && currentObject_) {
    objects_.push_back(std::move(*currentObject_));
    currentObject_.reset();
  } else if (currentObject_ && name == "Key") {
    currentObject_->key = text;
  } else if (currentObject_ && name == "ETag") {
    currentObject_->ETag = text;
  } else if (currentObject_ && name == "ID") {
    currentObject_->ownerID = text;
  } else if (currentObject_ && name == "DisplayName") {
    currentObject_->ownerName = text;
  } else if (currentObject_ && name == "LastModified") {
    currentObject_->lastModified = dateFromS3String(text);
  } else if (currentObject_ && name == "Size") {
    // Non-numeric text gives a size of 0.
    currentObject_->size = std::strtoull(text.c_str(), nullptr, 10);
  } else if (name == "Prefix" && stack.size() >= 3 && stack[stack.size() - 2] == "CommonPrefixes") {
    commonPrefixes_.push_back(text);
  } else if (name == "IsTruncated") {
    // Any text other than exactly "true" reads as not truncated.
    isTruncated_ = text == "true";
  } else {
    NKS3Request::didEndElement(reader, name, namespaceURI);
    // Returns here so that the pop below runs only for elements handled in this method.
    return;
  }
  // Claimed elements pop the shared stack here, because NKS3Request::didEndElement() is not called
  // for them.
  if (!stack.empty()) stack.pop_back();
}

// ---- service ---------------------------------------------------------------------------------------

std::shared_ptr<NKS3ServiceRequest> NKS3ServiceRequest::serviceRequest() {
  // Has no URL yet; buildURL() later supplies the bare S3 host.
  return NKHTTPRequest::make<NKS3ServiceRequest>(std::nullopt);
}

std::vector<NKS3Bucket> NKS3ServiceRequest::buckets() const {
  std::lock_guard lock(cancelledLock());
  return buckets_;
}
std::string NKS3ServiceRequest::ownerID() const {
  std::lock_guard lock(cancelledLock());
  return ownerID_;
}
std::string NKS3ServiceRequest::ownerName() const {
  std::lock_guard lock(cancelledLock());
  return ownerName_;
}

// Has no bucket and no path: the request addresses the account as a whole.
void NKS3ServiceRequest::buildURL() { setURL(Url::parse(requestScheme() + "://" + S3Host())); }

std::shared_ptr<NKHTTPRequest> NKS3ServiceRequest::makeRequestOfSameClass(std::optional<Url> url) const {
  return NKHTTPRequest::make<NKS3ServiceRequest>(std::move(url));
}

std::shared_ptr<NKHTTPRequest> NKS3ServiceRequest::copy() const {
  auto other = NKHTTPRequest::make<NKS3ServiceRequest>(url());
  other->copyConfigurationFrom(*this);
  // Copies configuration only; parsed buckets and owner values are not carried over.
  copyS3ConfigurationTo(*other);
  return other;
}

void NKS3ServiceRequest::didStartElement(platform::base::XMLReader& reader, std::string_view name,
                                         std::string_view namespaceURI,
                                         const std::vector<platform::base::XMLAttribute>& attributes) {
  // A bucket takes the owner values parsed so far, so an Owner element that came after the buckets
  // would leave those buckets with empty owner fields.
  if (name == "Bucket") currentBucket_ = NKS3Bucket::bucketWithOwnerID(ownerID_, ownerName_);
  NKS3Request::didStartElement(reader, name, namespaceURI, attributes);
}

void NKS3ServiceRequest::didEndElement(platform::base::XMLReader& reader, std::string_view name,
                                       std::string_view namespaceURI) {
  const std::string& text = currentXMLElementContent_;
  if (name == "Bucket" && currentBucket_) {
    buckets_.push_back(std::move(*currentBucket_));
    currentBucket_.reset();
  } else if (currentBucket_ && name == "Name") {
    currentBucket_->name = text;
  } else if (currentBucket_ && name == "CreationDate") {
    currentBucket_->creationDate = dateFromS3String(text);
  } else if (name == "ID") {
    ownerID_ = text;
  } else if (name == "DisplayName") {
    ownerName_ = text;
  } else {
    NKS3Request::didEndElement(reader, name, namespaceURI);
    return;
  }
  // As for bucket listings, elements handled here pop the stack themselves.
  if (!currentXMLElementStack_.empty()) currentXMLElementStack_.pop_back();
}

}  // namespace courier::cloud
