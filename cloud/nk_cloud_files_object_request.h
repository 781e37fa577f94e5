/*
 * Declares the Cloud Files request that addresses one container and its objects. Static factories
 * return a fully built request; the reader methods are for use after it has finished. The class
 * privately acts as its own XML delegate: objects() starts the parse, and the callbacks gather
 * text in currentContent_, fill currentObject_ and append it to objects_. containerName_ holds the
 * unescaped name so that object() can find the object's name in the reply URL.
 */
#pragma once

// NKCloudFilesObjectRequest: one container's objects: container
// information, object listings (format=xml, limit, marker, path), and get,
// head, put (from memory or a file, with metadata), post (metadata) and
// delete of one object. Object paths keep their "/" and have every segment
// escaped; "." and ".." segments are refused.
//
// Threads: build on any thread after authenticate(); read the results once
// the request has finished.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/nk_cloud_files_models.h"
#include "cloud/nk_cloud_files_request.h"
#include "platform/base/xml_reader.h"

namespace courier::cloud {

// The delegate base is private: only this class passes itself to an XMLReader, from objects().
class NKCloudFilesObjectRequest : public NKCloudFilesRequest, private platform::base::XMLReaderDelegate {
 public:
  using Metadata = std::map<std::string, std::string>;

  // A container-level request: the URL ends at the escaped container name, followed by the query
  // if one is given.
  static std::shared_ptr<NKCloudFilesObjectRequest> storageRequestWithMethod(const std::string& method,
                                                                            const std::string& containerName);
  static std::shared_ptr<NKCloudFilesObjectRequest> storageRequestWithMethod(const std::string& method,
                                                                            const std::string& containerName,
                                                                            const std::string& queryString);
  // An object-level request: the URL is the container followed by the object path, with "/" kept
  // between escaped segments.
  static std::shared_ptr<NKCloudFilesObjectRequest> storageRequestWithMethodForObject(const std::string& method,
                                                                                     const std::string& containerName,
                                                                                     const std::string& objectPath);
  // A HEAD of the container; containerObjectCount() and containerBytesUsed() read its reply.
  static std::shared_ptr<NKCloudFilesObjectRequest> containerInfoRequest(const std::string& containerName);
  // A HEAD of one object; object() then reads its headers.
  static std::shared_ptr<NKCloudFilesObjectRequest> objectInfoRequest(const std::string& containerName,
                                                                     const std::string& objectPath);
  // Lists with limit 0 and no marker, prefix or path.
  static std::shared_ptr<NKCloudFilesObjectRequest> listRequestWithContainer(const std::string& containerName);
  // `prefix` is accepted and not sent.
  static std::shared_ptr<NKCloudFilesObjectRequest> listRequestWithContainer(
      const std::string& containerName, int limit, const std::optional<std::string>& marker,
      const std::optional<std::string>& prefix, const std::optional<std::string>& path);
  // containerName and prefix are unnamed in the definition and have no effect on the result.
  static std::string queryStringWithContainer(const std::string& containerName, int limit,
                                              const std::optional<std::string>& marker,
                                              const std::optional<std::string>& prefix,
                                              const std::optional<std::string>& path);
  // A GET of one object; object() then also holds the body in data.
  static std::shared_ptr<NKCloudFilesObjectRequest> getObjectRequestWithContainer(const std::string& containerName,
                                                                                 const std::string& objectPath);
  // Takes the object's name, contentType, data and metadata.
  static std::shared_ptr<NKCloudFilesObjectRequest> putObjectRequestWithContainer(const std::string& containerName,
                                                                                 const NKCloudFilesObject& object);
  // `etag` is accepted and not sent.
  static std::shared_ptr<NKCloudFilesObjectRequest> putObjectRequestWithContainer(
      const std::string& containerName, const std::string& objectPath, const std::string& contentType,
      const std::string& objectData, const Metadata& metadata, const std::optional<std::string>& etag);
  // Like the in-memory put, except that the body is streamed from filePath when the request is
  // sent.
  static std::shared_ptr<NKCloudFilesObjectRequest> putObjectRequestWithContainerFromFile(
      const std::string& containerName, const std::string& objectPath, const std::string& contentType,
      const std::string& filePath, const Metadata& metadata, const std::optional<std::string>& etag);
  // Sends only the object's name and metadata.
  static std::shared_ptr<NKCloudFilesObjectRequest> postObjectRequestWithContainer(const std::string& containerName,
                                                                                  const NKCloudFilesObject& object);
  // A POST that carries only metadata headers and no body.
  static std::shared_ptr<NKCloudFilesObjectRequest> postObjectRequestWithContainer(const std::string& containerName,
                                                                                  const std::string& objectPath,
                                                                                  const Metadata& metadata);
  static std::shared_ptr<NKCloudFilesObjectRequest> deleteObjectRequestWithContainer(const std::string& containerName,
                                                                                    const std::string& objectPath);

  // The name as the caller gave it, unescaped; every factory sets it.
  std::optional<std::string> containerName() const;
  // The caller's name for the account the request addresses; the requests
  // never set or send it.
  std::optional<std::string> accountName() const;
  // Stored under cancelledLock(), alongside containerName.
  void setAccountName(std::optional<std::string> accountName);
  // From a container information reply.
  std::uint64_t containerObjectCount() const;
  std::uint64_t containerBytesUsed() const;
  // The listing, parsed on first call.
  std::vector<NKCloudFilesObject> objects();
  // The object of a GET or HEAD reply.
  NKCloudFilesObject object() const;

 private:
  // The shared builder behind every factory.
  static std::shared_ptr<NKCloudFilesObjectRequest> make(const std::string& method, const std::string& containerName,
                                                         const std::optional<std::string>& objectPath,
                                                         const std::string& query);
  // Adds one "X-Object-Meta-" header for each entry.
  void addMetadataHeaders(const Metadata& metadata);
  void didStartElement(platform::base::XMLReader&, std::string_view name, std::string_view,
                       const std::vector<platform::base::XMLAttribute>&) override;
  // Appends because the text of one element can arrive in several pieces.
  void foundCharacters(platform::base::XMLReader&, std::string_view text) override { currentContent_ += text; }
  void didEndElement(platform::base::XMLReader&, std::string_view name, std::string_view) override;

  std::optional<std::string> accountName_;
  std::optional<std::string> containerName_;
  // Empty until objects() first runs; after that it holds the cached listing.
  std::optional<std::vector<NKCloudFilesObject>> objects_;
  std::string currentContent_;
  // Present only between an <object> start tag and its end tag.
  std::optional<NKCloudFilesObject> currentObject_;
};

}  // namespace courier::cloud
