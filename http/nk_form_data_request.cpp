/*
 * Builds a POST body for an HTML form from fields and file parts that callers add, before the
 * request starts, under the request's cancelledLock. When the request is sent, buildPostBody picks
 * URL-encoded or multipart output, turns on streaming from disk when file parts exist, and appends
 * the text through appendPostString in the chosen string encoding. Any failure goes through
 * failWithError, and each building loop stops at the first error. copy() copies the configuration
 * first and then the form state under both requests' locks.
 */
#include "http/nk_form_data_request.h"

#include <algorithm>
#include <mutex>

#include "platform/base/file_manager.h"
#include "platform/base/url.h"
#include "platform/base/uuid.h"

namespace courier::http {

using platform::base::Encoding;
using platform::base::FileManager;
using platform::base::Value;

namespace {

// Everything but letters, digits and "-._" (the bytes that are never legal
// in a URL are escaped by the platform anyway).
constexpr std::string_view kAlwaysEscaped = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

// Both CR and LF count, so "a\rb" and "a\nb" are each refused as names.
bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A name inside a quoted part-header parameter: a quote would end it early.
std::string quotedParameter(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<NKFormDataRequest> NKFormDataRequest::requestWithURL(std::optional<Url> url) {
  return NKHTTPRequest::make<NKFormDataRequest>(std::move(url));
}

void NKFormDataRequest::initWithURL(std::optional<Url> url) {
  // The base class is set up before the defaults below, so these defaults replace whatever it
  // chose, including the method.
  NKHTTPRequest::initWithURL(std::move(url));
  std::lock_guard lock(cancelledLock());
  postFormat_ = NKURLEncodedPostFormat;
  stringEncoding_ = Encoding::UTF8;
  setRequestMethod("POST");
}

// Returns true when the name was refused, after the request has already failed; callers then
// return without adding anything.
bool NKFormDataRequest::refuseLineBreak(const std::string& name, const char* what) {
  if (!hasLineBreak(name)) return false;
  failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType,
                            std::string(what) + " contains a line break and cannot be sent in a form"));
  return true;
}

// ---- fields ------------------------------------------------------------------------------

void NKFormDataRequest::addPostValue(const Value& value, const std::optional<std::string>& key) {
  // An absent key is ignored silently, without failing the request.
  if (!key) return;
  if (refuseLineBreak(*key, "A form field name")) return;
  std::lock_guard lock(cancelledLock());
  if (!postData_) postData_.emplace();
  // A null value is stored as an empty string rather than its printed text.
  postData_->push_back({*key, value.isNull() ? std::string() : value.description()});
}

void NKFormDataRequest::setPostValue(const Value& value, const std::optional<std::string>& key) {
  std::lock_guard lock(cancelledLock());
  if (postData_ && key) {
    // Only fields are removed here; file parts with the same key stay.
    std::erase_if(*postData_, [&](const NKFormField& field) { return field.key == *key; });
  }
  addPostValue(value, key);
}

// ---- file parts ----------------------------------------------------------------------------

void NKFormDataRequest::addFile(const std::string& path, const std::string& key) {
  addFile(path, std::nullopt, std::nullopt, key);
}

void NKFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  // The request fails here, but the code still goes on to add the part.
  if (!FileManager::fileExists(path) || FileManager::isDirectory(path)) {
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType, "No file exists at " + path));
  }
  std::string name = fileName ? *fileName : platform::base::lastPathComponent(path);
  // A caller's content type wins; without one, the type of the file's extension is used, and the
  // generic binary type when even that is unknown.
  std::optional<std::string> type = contentType ? contentType : NKHTTPRequest::mimeTypeForFileAtPath(path);
  std::lock_guard lock(cancelledLock());
  if (refuseLineBreak(key, "A form field name") || refuseLineBreak(name, "A form file name")) return;
  if (!fileData_) fileData_.emplace();
  // The part stores the path, not the bytes; the file is read only when the body is built.
  fileData_->push_back({key, name, type.value_or(kDefaultContentType), path, true});
}

void NKFormDataRequest::setFile(const std::string& path, const std::string& key) {
  setFile(path, std::nullopt, std::nullopt, key);
}

void NKFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  std::lock_guard lock(cancelledLock());
  // Only file parts with this key are removed; fields with the same key stay.
  if (fileData_) std::erase_if(*fileData_, [&](const NKFormFile& file) { return file.key == key; });
  addFile(path, fileName, contentType, key);
}

void NKFormDataRequest::addData(const std::string& data, const std::string& key) {
  addData(data, kDefaultFileName, std::nullopt, key);
}

void NKFormDataRequest::addData(const std::string& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  std::string name = fileName.value_or(kDefaultFileName);
  std::lock_guard lock(cancelledLock());
  if (refuseLineBreak(key, "A form field name") || refuseLineBreak(name, "A form file name")) return;
  if (!fileData_) fileData_.emplace();
  // The bytes are held in memory inside the part, with dataIsFilePath false.
  fileData_->push_back({key, name, contentType.value_or(kDefaultContentType), data, false});
}

void NKFormDataRequest::setData(const std::string& data, const std::string& key) {
  setData(data, kDefaultFileName, std::nullopt, key);
}

void NKFormDataRequest::setData(const std::string& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
  std::lock_guard lock(cancelledLock());
  if (fileData_) std::erase_if(*fileData_, [&](const NKFormFile& file) { return file.key == key; });
  addData(data, fileName, contentType, key);
}

// ---- building ------------------------------------------------------------------------------

void NKFormDataRequest::buildPostBody() {
  std::lock_guard lock(cancelledLock());
  // The guard keeps a second call from appending the form again to a body that is already built.
  if (haveBuiltPostBody()) return;
  if (!postData_ && !fileData_) {
    // With no fields and no parts, the base class builds whatever body was set directly.
    NKHTTPRequest::buildPostBody();
    return;
  }
  // Streaming is switched on before any text is appended, so every byte of the body goes to the
  // temporary file.
  if (fileData_ && !fileData_->empty()) setShouldStreamPostDataFromDisk(true);
  if (postFormat_ == NKURLEncodedPostFormat) {
    buildURLEncodedPostBody();
  } else {
    buildMultipartFormDataPostBody();
  }
  // After a failure the base class step is skipped.
  if (error()) return;
  NKHTTPRequest::buildPostBody();
}

bool NKFormDataRequest::isHeaderContainsContentType() const {
  auto headers = requestHeaders();
  return headers.find("Content-Type") != headers.end();
}

void NKFormDataRequest::appendPostString(const std::string& text) {
  // Empty text is skipped, so an empty field value adds no bytes.
  if (text.empty()) return;
  auto bytes = platform::base::encodeText(text, stringEncoding());
  if (!bytes) {
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType,
                              "Unable to write form text in " + platform::base::ianaCharsetName(stringEncoding())));
    return;
  }
  appendPostData(std::string(bytes->begin(), bytes->end()));
}

std::string NKFormDataRequest::encodeURL(const std::string& text) const {
  auto bytes = platform::base::encodeText(text, stringEncoding());
  // The escaped form applies to the encoded bytes, so the same text can escape differently under
  // another encoding.
  if (!bytes) return "";
  return platform::base::percentEscapeBytes(*bytes, kAlwaysEscaped);
}

void NKFormDataRequest::buildURLEncodedPostBody() {
  std::lock_guard lock(cancelledLock());
  // File parts cannot be URL-encoded.
  if (fileData_ && !fileData_->empty()) {
    // The format change is kept, so postFormat() reports multipart after the body is built.
    postFormat_ = NKMultipartFormDataPostFormat;
    buildMultipartFormDataPostBody();
    return;
  }
  const std::string charset = platform::base::ianaCharsetName(stringEncoding_);
  // A Content-Type the caller already set is left as it is, even if it names another charset.
  if (!isHeaderContainsContentType()) {
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charset);
  }
  if (!postData_) return;
  const auto& fields = *postData_;
  for (std::size_t i = 0; i < fields.size() && !error(); ++i) {
    // Example: fields a=1 and b="x y" give "a=1&" and then "b=x%20y"; the last field gets no "&".
    appendPostString(encodeURL(fields[i].key) + "=" + encodeURL(fields[i].value) + (i + 1 < fields.size() ? "&" : ""));
  }
}

void NKFormDataRequest::buildMultipartFormDataPostBody() {
  std::lock_guard lock(cancelledLock());
  const std::string charset = platform::base::ianaCharsetName(stringEncoding_);
  // A new UUID for each body makes the boundary unlikely to occur inside any part's bytes.
  const std::string boundary = "0xKhTmLbOuNdArY-" + platform::base::makeUuidString();
  if (!isHeaderContainsContentType()) {
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charset + "; boundary=" + boundary);
  }
  // Layout: "--B\r\n", then parts joined by "\r\n--B\r\n", then "\r\n--B--\r\n".
  appendPostString("--" + boundary + "\r\n");
  const std::string separator = "\r\n--" + boundary + "\r\n";
  const bool haveFiles = fileData_ && !fileData_->empty();
  if (postData_) {
    const auto& fields = *postData_;
    for (std::size_t i = 0; i < fields.size() && !error(); ++i) {
      appendPostString("Content-Disposition: form-data; name=\"" + quotedParameter(fields[i].key) + "\"\r\n\r\n");
      appendPostString(fields[i].value);
      // A separator follows the last field only when file parts come after it, so the closing
      // delimiter is never preceded by an empty part.
      if (i + 1 < fields.size() || haveFiles) appendPostString(separator);
    }
  }
  if (haveFiles) appendFileParts(boundary);
  appendPostString("\r\n--" + boundary + "--\r\n");
}

void NKFormDataRequest::appendFileParts(const std::string& boundary) {
  const auto& files = *fileData_;
  for (std::size_t i = 0; i < files.size() && !error(); ++i) {
    const NKFormFile& file = files[i];
    appendPostString("Content-Disposition: form-data; name=\"" + quotedParameter(file.key) + "\"; filename=\"" +
                     quotedParameter(file.fileName) + "\"\r\n");
    appendPostString("Content-Type: " + file.contentType + "\r\n\r\n");
    if (file.dataIsFilePath) {
      // The file is copied into the body chunk by chunk, not read whole into memory.
      appendPostDataFromFile(file.data);
    } else {
      appendPostData(file.data);
    }
    // Only separators between parts are added here; the closing delimiter is written by the
    // caller.
    if (i + 1 < files.size()) appendPostString("\r\n--" + boundary + "\r\n");
  }
}

// ---- copying and properties ------------------------------------------------------------------

std::shared_ptr<NKHTTPRequest> NKFormDataRequest::copy() const {
  auto other = NKHTTPRequest::make<NKFormDataRequest>(url());
  other->copyConfigurationFrom(*this);
  // scoped_lock takes both locks without the deadlock that locking them one by one could cause.
  std::scoped_lock lock(cancelledLock(), other->cancelledLock());
  other->postData_ = postData_;
  other->fileData_ = fileData_;
  other->postFormat_ = postFormat_;
  other->stringEncoding_ = stringEncoding_;
  // The method is copied last because initWithURL in make has already set it to "POST".
  other->setRequestMethod(requestMethod());
  return other;
}

std::optional<std::vector<NKFormField>> NKFormDataRequest::postData() const {
  std::lock_guard lock(cancelledLock());
  return postData_;
}

std::optional<std::vector<NKFormFile>> NKFormDataRequest::fileData() const {
  std::lock_guard lock(cancelledLock());
  return fileData_;
}

NKPostFormat NKFormDataRequest::postFormat() const {
  std::lock_guard lock(cancelledLock());
  return postFormat_;
}

void NKFormDataRequest::setPostFormat(NKPostFormat format) {
  std::lock_guard lock(cancelledLock());
  postFormat_ = format;
}

Encoding NKFormDataRequest::stringEncoding() const {
  std::lock_guard lock(cancelledLock());
  return stringEncoding_;
}

void NKFormDataRequest::setStringEncoding(Encoding encoding) {
  std::lock_guard lock(cancelledLock());
  stringEncoding_ = encoding;
}

}  // namespace courier::http
