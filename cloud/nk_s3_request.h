#pragma once

// NKS3Request: an engine request signed for the S3 REST interface ("AWS"
// scheme: HMAC-SHA1 over the canonical string, Base64). It supplies the
// "Date" header, builds its URL lazily (buildURL, when the engine starts it
// or builds its headers), turns S3 error documents into failures and asks
// for one retry on a new connection when S3 answers "RequestTimeout".
//
// Object, bucket and service requests (nk_s3_*_request.h) subclass it. No
// key lives in the program: the caller sets the key pair per request or
// class-wide (setSharedAccessKey / setSharedSecretAccessKey) and the
// service's host with setS3Host.
//
// Threads: configure on the caller's thread before starting; signing and
// the reply parse run on the request's thread. Class-wide values are
// guarded by a lock of their own. The date formatters are per thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/nk_http_request.h"
#include "platform/base/date.h"
#include "platform/base/xml_reader.h"

namespace courier::cloud {

class NKS3Request : public http::NKHTTPRequest, protected platform::base::XMLReaderDelegate {
 public:
  using S3HeaderMap = http::NKRequestHeaders;

  // The engine's defaults, then a 20 s persistent-connection time-out and
  // the scheme "http".
  void initWithURL(std::optional<Url> url) override;

  // ---- class-wide values (any thread) ------------------------------------------
  static std::optional<std::string> sharedAccessKey();
  static void setSharedAccessKey(std::optional<std::string> key);
  static std::optional<std::string> sharedSecretAccessKey();
  static void setSharedSecretAccessKey(std::optional<std::string> key);
  // The storage service's host name (with ":port" when needed); a setting.
  static std::string S3Host();
  static void setS3Host(std::string host);

  // ---- properties (caller's thread before starting) --------------------------------
  std::optional<std::string> accessKey() const;
  void setAccessKey(std::optional<std::string> key);
  std::optional<std::string> secretAccessKey() const;
  void setSecretAccessKey(std::optional<std::string> key);
  std::optional<std::string> dateString() const;
  void setDateString(std::optional<std::string> text);
  void setDate(platform::base::Date date);
  std::optional<std::string> accessPolicy() const;  // "x-amz-acl" when set
  void setAccessPolicy(std::optional<std::string> policy);
  std::string requestScheme() const;
  void setRequestScheme(std::string scheme);

  // ---- signing parts (overridable) ----------------------------------------------------
  virtual S3HeaderMap S3Headers();
  virtual std::string canonicalizedResource();
  virtual std::string stringToSignForHeaders(const std::string& canonicalHeaders, const std::string& resource);
  virtual void buildURL() {}

  // ---- engine entry points ---------------------------------------------------------------
  void main() override;
  void buildRequestHeaders() override;
  void requestFinished() override;
  std::shared_ptr<http::NKHTTPRequest> HEADRequest() override;
  std::shared_ptr<http::NKHTTPRequest> copy() const override;

  // ---- pure helpers (any thread) ----------------------------------------------------------
  // Escapes the 29 characters S3 keys may not carry raw (":?#[]@!$ &'()*+,;=\"<>%{}|\\^~`",
  // "/" kept) and puts one "/" in front; nullopt gives "/".
  static std::string stringByURLEncodingForS3Path(const std::optional<std::string>& key);
  // The calling thread's formatters: "EEE, d MMM yyyy HH:mm:ss Z" for the
  // "Date" header, "yyyy-MM-dd'T'HH:mm:ss'.000Z'" for listing dates (UTC).
  static platform::base::DateFormatter& S3RequestDateFormatter();
  static platform::base::DateFormatter& S3ResponseDateFormatter();
  // A listing date: the response formatter's form, or the same with any
  // milliseconds (S3-compatible services do not all write ".000").
  static std::optional<platform::base::Date> dateFromS3String(std::string_view text);
  // The 20 bytes of HMAC-SHA1 of the UTF-8 text keyed with the UTF-8 key.
  static std::string HMACSHA1withKey(std::string_view key, std::string_view text);
  // A bucket name S3 can put in front of its host name: 3 to 63 lower-case
  // letters, digits, "-" and ".", labels neither empty nor starting or
  // ending with "-", not an IPv4 address.
  static bool isValidBucketName(std::string_view name);

 protected:
  // Copies the S3 fields into `other` (copy() and the subclasses' copies).
  void copyS3ConfigurationTo(NKS3Request& other) const;
  std::shared_ptr<http::NKHTTPRequest> makeRequestOfSameClass(std::optional<Url> url) const override;
  // A reason the request cannot be sent as it is; checked before sending.
  virtual std::optional<std::string> invalidRequestReason() { return std::nullopt; }
  // Listings read their successful replies too; other requests read only
  // error replies (status 300 and above).
  virtual bool readsSuccessfulReplies() const { return false; }
  // Reads the body as XML through the element callbacks below.
  void parseResponseXML();

  // Element callbacks; subclasses handle their own elements and pass the
  // rest on to these. The request's thread.
  void didStartElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI,
                       const std::vector<platform::base::XMLAttribute>& attributes) override;
  void foundCharacters(platform::base::XMLReader& reader, std::string_view text) override;
  void didEndElement(platform::base::XMLReader& reader, std::string_view name, std::string_view namespaceURI) override;

  // Text of the element being read and the names of the open elements.
  std::string currentXMLElementContent_;
  std::vector<std::string> currentXMLElementStack_;

 private:
  std::optional<std::string> accessKey_;
  std::optional<std::string> secretAccessKey_;
  std::optional<std::string> dateString_;
  std::optional<std::string> accessPolicy_;
  std::string requestScheme_ = "http";
  bool haveSigned_ = false;
};

}  // namespace courier::cloud
