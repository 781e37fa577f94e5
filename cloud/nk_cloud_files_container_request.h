#pragma once

// Account-level Cloud Files requests (NKCloudFilesContainerRequest: account
// information, container listings, creating and deleting containers) and
// the CDN management requests (NKCloudFilesCDNRequest). Both read container
// listings (format=xml) into NKCloudFilesContainer values through
// NKCloudFilesContainerXMLParserDelegate.
//
// Threads: build on any thread after authenticate(); read the results once
// the request has finished.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/nk_cloud_files_models.h"
#include "cloud/nk_cloud_files_request.h"
#include "platform/base/xml_reader.h"

namespace courier::cloud {

// Reads "<container>" elements of a listing.
class NKCloudFilesContainerXMLParserDelegate : public platform::base::XMLReaderDelegate {
 public:
  // Parses a listing; unknown elements are ignored, a broken document gives
  // the containers read before the fault.
  void parse(const std::string& body);
  const std::vector<NKCloudFilesContainer>& containerObjects() const { return containerObjects_; }

  void didStartElement(platform::base::XMLReader&, std::string_view name, std::string_view,
                       const std::vector<platform::base::XMLAttribute>&) override;
  void foundCharacters(platform::base::XMLReader&, std::string_view text) override { currentContent_ += text; }
  void didEndElement(platform::base::XMLReader&, std::string_view name, std::string_view) override;

 private:
  std::vector<NKCloudFilesContainer> containerObjects_;
  std::string currentContent_;
  std::optional<NKCloudFilesContainer> currentObject_;
};

class NKCloudFilesContainerRequest : public NKCloudFilesRequest {
 public:
  static std::shared_ptr<NKCloudFilesContainerRequest> storageRequestWithMethod(
      const std::string& method, const std::optional<std::string>& containerName, const std::string& queryString);
  static std::shared_ptr<NKCloudFilesContainerRequest> storageRequestWithMethod(const std::string& method,
                                                                               const std::string& queryString);
  static std::shared_ptr<NKCloudFilesContainerRequest> storageRequestWithMethod(const std::string& method);
  static std::shared_ptr<NKCloudFilesContainerRequest> accountInfoRequest();
  static std::shared_ptr<NKCloudFilesContainerRequest> listRequest();
  static std::shared_ptr<NKCloudFilesContainerRequest> listRequestWithLimit(int limit,
                                                                           const std::optional<std::string>& marker);
  static std::shared_ptr<NKCloudFilesContainerRequest> createContainerRequest(const std::string& containerName);
  static std::shared_ptr<NKCloudFilesContainerRequest> deleteContainerRequest(const std::string& containerName);

  // From the account information reply.
  std::uint64_t containerCount() const;
  std::uint64_t bytesUsed() const;
  // The listing, parsed on first call.
  std::vector<NKCloudFilesContainer> containers();

 private:
  std::unique_ptr<NKCloudFilesContainerXMLParserDelegate> xmlParserDelegate_;
};

class NKCloudFilesCDNRequest : public NKCloudFilesRequest {
 public:
  static std::shared_ptr<NKCloudFilesCDNRequest> cdnRequestWithMethod(const std::string& method,
                                                                     const std::string& query);
  static std::shared_ptr<NKCloudFilesCDNRequest> cdnRequestWithMethodForContainer(const std::string& method,
                                                                                 const std::string& containerName);
  static std::shared_ptr<NKCloudFilesCDNRequest> containerInfoRequest(const std::string& containerName);
  static std::shared_ptr<NKCloudFilesCDNRequest> listRequest();
  // `enabledOnly` is accepted and not sent.
  static std::shared_ptr<NKCloudFilesCDNRequest> listRequestWithLimit(int limit, const std::optional<std::string>& marker,
                                                                     bool enabledOnly);
  static std::shared_ptr<NKCloudFilesCDNRequest> putRequestWithContainer(const std::string& containerName);
  static std::shared_ptr<NKCloudFilesCDNRequest> putRequestWithContainer(const std::string& containerName, int ttl);
  static std::shared_ptr<NKCloudFilesCDNRequest> postRequestWithContainer(const std::string& containerName);
  static std::shared_ptr<NKCloudFilesCDNRequest> postRequestWithContainer(const std::string& containerName,
                                                                         bool cdnEnabled, int ttl);

  std::optional<std::string> containerName() const;
  // The caller's name for the account the request addresses; the requests
  // never set or send it.
  std::optional<std::string> accountName() const;
  void setAccountName(std::optional<std::string> accountName);
  // From a container's CDN reply.
  bool cdnEnabled() const;
  std::string cdnURI() const;
  std::string cdnSSLURI() const;
  std::uint64_t cdnTTL() const;
  std::vector<NKCloudFilesContainer> containers();

 private:
  std::optional<std::string> accountName_;
  std::optional<std::string> containerName_;
  std::unique_ptr<NKCloudFilesContainerXMLParserDelegate> xmlParserDelegate_;
};

// Shared by the listing constructors: "?format=xml", "&limit=N" when N is
// not 0, then "&marker=..." when given (escaped).
std::string cloudFilesListingQuery(int limit, const std::optional<std::string>& marker);
// The response header as text ("" when absent) and as an unsigned number.
std::string cloudFilesHeader(const http::NKHTTPRequest& request, const char* name);
std::uint64_t cloudFilesNumberHeader(const http::NKHTTPRequest& request, const char* name);
std::vector<NKCloudFilesContainer> parsedContainers(const http::NKHTTPRequest& request,
                                                    std::unique_ptr<NKCloudFilesContainerXMLParserDelegate>& delegate);

}  // namespace courier::cloud
