#pragma once

// NKFormDataRequest: a POST request whose body is an HTML form, built from
// form fields and file parts when the request is sent.
//
// Fields always precede file parts in the body, in the order added. The
// body is URL-encoded ("a=1&b=x%20y") unless a file part is present or the
// multipart format was chosen; then it is multipart/form-data with a fresh
// boundary per body, and assembled in a temporary file (file parts are
// copied from disk chunk by chunk, never read whole into memory). A
// "Content-Type" header set by the caller (exact letter case) is kept.
//
// Field names and file names go into quoted part headers: a double quote is
// sent as %22, and a name containing a line break is refused (the request
// fails with code 6 and nothing is added).
//
// Threads: fill the form on the caller's thread before starting; the body
// is built on the request's thread. Accessors take the request's
// cancelledLock and are safe from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/nk_http_request.h"
#include "platform/base/encoding.h"
#include "platform/base/value.h"

namespace courier::http {

enum NKPostFormat : std::int32_t {
  NKMultipartFormDataPostFormat = 0,
  NKURLEncodedPostFormat = 1,
};

struct NKFormField {
  std::string key;
  std::string value;
};

struct NKFormFile {
  std::string key;
  std::string fileName;
  std::string contentType;
  // The bytes of the part, or the path of the file holding them.
  std::string data;
  bool dataIsFilePath = false;
};

class NKFormDataRequest : public NKHTTPRequest {
 public:
  // The file name of parts added from bytes without one.
  static constexpr const char* kDefaultFileName = "file";
  static constexpr const char* kDefaultContentType = "application/octet-stream";

  // A new form request (method "POST", URL-encoded, UTF-8). Any thread.
  static std::shared_ptr<NKFormDataRequest> requestWithURL(std::optional<Url> url);
  void initWithURL(std::optional<Url> url) override;

  // ---- form fields (a "set" removes every entry with the key first, so
  // it leaves exactly one, placed last) ----
  // The value's printed text; nothing is added for an absent key. A null
  // value sends an empty text.
  void addPostValue(const platform::base::Value& value, const std::optional<std::string>& key);
  void setPostValue(const platform::base::Value& value, const std::optional<std::string>& key);

  // ---- file parts from disk: the file name defaults to the path's last
  // component, the type to the MIME type of its extension. A missing file
  // (or a folder) fails the request with code 6 "No file exists at <path>";
  // the part is added all the same. ----
  void addFile(const std::string& path, const std::string& key);
  void addFile(const std::string& path, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);
  void setFile(const std::string& path, const std::string& key);
  void setFile(const std::string& path, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);

  // ---- file parts from bytes (file name "file", type
  // "application/octet-stream" unless given) ----
  void addData(const std::string& data, const std::string& key);
  void addData(const std::string& data, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);
  void setData(const std::string& data, const std::string& key);
  void setData(const std::string& data, const std::optional<std::string>& fileName,
               const std::optional<std::string>& contentType, const std::string& key);

  // ---- building (request's thread; public so that subclasses and tests
  // can drive it) ----
  void buildPostBody() override;
  void buildMultipartFormDataPostBody();
  void buildURLEncodedPostBody();
  // A request header named exactly "Content-Type" exists.
  bool isHeaderContainsContentType() const;
  // Appends text in stringEncoding; a text that cannot be written in it
  // fails the request with code 6.
  void appendPostString(const std::string& text);
  // Percent-escapes everything but letters, digits and "-._" (a space
  // becomes %20), bytes taken in stringEncoding; "" when that is impossible.
  std::string encodeURL(const std::string& text) const;

  // A new unstarted request with the same configuration, fields and parts.
  std::shared_ptr<NKHTTPRequest> copy() const override;

  // ---- properties ----
  // nullopt until the first field or part is added.
  std::optional<std::vector<NKFormField>> postData() const;
  std::optional<std::vector<NKFormFile>> fileData() const;
  NKPostFormat postFormat() const;
  void setPostFormat(NKPostFormat format);
  platform::base::Encoding stringEncoding() const;
  void setStringEncoding(platform::base::Encoding encoding);

 private:
  bool refuseLineBreak(const std::string& name, const char* what);
  void appendFileParts(const std::string& boundary);

  std::optional<std::vector<NKFormField>> postData_;
  std::optional<std::vector<NKFormFile>> fileData_;
  NKPostFormat postFormat_ = NKURLEncodedPostFormat;
  platform::base::Encoding stringEncoding_ = platform::base::Encoding::UTF8;
};

}  // namespace courier::http
