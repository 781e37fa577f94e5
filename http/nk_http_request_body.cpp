// Where the response body goes (the delegate or data closure, memory, or a
// file by way of a temporary file), how a download ends, and the clean-up of
// temporary files when a transfer is torn down.

#include <unistd.h>

#include "http/nk_file_output.h"
#include "http/nk_http_request.h"
#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"

namespace courier::http {

using platform::base::AppFolders;
using platform::base::FileManager;
using platform::base::formatString;

namespace {

std::string newTemporaryPath(const char* prefix) { return AppFolders::makeUniqueTemporaryFile(prefix); }

}  // namespace

// ---- storing a chunk --------------------------------------------------------------

void NKHTTPRequest::storeReceivedBytes(std::string_view raw, const std::optional<std::string>& inflated) {
  // The body of a response that is followed elsewhere, or of one the
  // resumed download does not want, is nobody's data.
  if (needsRedirect_) return;
  // A resumed download in state kAlreadyComplete or kRestart wants none of this response's body,
  // so the chunk is dropped before any offset or buffer changes.
  if (resume_ == Resume::kAlreadyComplete || resume_ == Resume::kRestart) return;
  // When an inflated copy exists, the delegate, the data closure and the in-memory buffer all get
  // it, while the file branch below still writes the raw bytes and keeps the inflated bytes in a
  // second file.
  const std::string_view body = inflated ? std::string_view(*inflated) : raw;

  // Example of the retry skip: an earlier attempt handed out 1000 bytes (deliveredBodyBytes_ is
  // 1000), and a 600-byte chunk arrives at bodyOffset_ 800. start is 800, the offset becomes 1400,
  // skip is 200, so only the last 400 bytes go out and deliveredBodyBytes_ becomes 1400. A chunk
  // ending at or before 1000 is dropped whole.
  if (delegateReceivesData() || hasDataReceivedBlock()) {
    std::uint64_t start = bodyOffset_;
    bodyOffset_ += body.size();
    // A retried attempt starts the body again; what an earlier attempt
    // already handed out is not handed out twice.
    if (bodyOffset_ <= deliveredBodyBytes_) return;
    std::size_t skip = deliveredBodyBytes_ > start ? static_cast<std::size_t>(deliveredBodyBytes_ - start) : 0;
    deliveredBodyBytes_ = bodyOffset_;
    passOnReceivedData(std::string(body.substr(skip)));
    return;
  }

  // With no destination path the body collects in memory, and rawResponseData_ stays unset until a
  // chunk reaches this point.
  if (fileDownload().downloadDestinationPath.empty()) {
    if (!rawResponseData_) rawResponseData_ = std::string();
    rawResponseData_->append(body);
    return;
  }

  Error fileError;
  if (!fileDownload_->fileDownloadOutputStream) {
    // Appending happens only for Resume::kAppend with an existing temporary path. A path made just
    // now always starts truncated, because append is forced to false.
    bool append = resume_ == Resume::kAppend;
    if (fileDownload_->temporaryFileDownloadPath.empty()) {
      fileDownload_->temporaryFileDownloadPath = newTemporaryPath("NKHTTPRequestDownload");
      append = false;
    }
    // If the temporary file cannot be opened, the load is cancelled and the request fails with a
    // file-management error wrapping fileError.
    fileDownload_->fileDownloadOutputStream = NKFileOutput::open(fileDownload_->temporaryFileDownloadPath, append, &fileError);
    if (!fileDownload_->fileDownloadOutputStream) {
      cancelLoad();
      failWithError(makeNKError(NKFileManagementError, fileError.localizedDescription(), &fileError));
      return;
    }
  }
  // The raw, possibly compressed, bytes are always written to the main temporary file, even when
  // an inflated copy is also kept.
  if (!fileDownload_->fileDownloadOutputStream->write(raw.data(), raw.size(), &fileError)) {
    cancelLoad();
    failWithError(makeNKError(NKFileManagementError, fileError.localizedDescription(), &fileError));
    return;
  }
  if (inflated) {
    // The inflated copy gets its own temporary file, opened lazily with the same append rule as
    // the raw file.
    if (!fileDownload_->inflatedFileDownloadOutputStream) {
      bool append = resume_ == Resume::kAppend;
      if (fileDownload_->temporaryUncompressedDataDownloadPath.empty()) {
        fileDownload_->temporaryUncompressedDataDownloadPath = newTemporaryPath("NKHTTPRequestInflated");
        append = false;
      }
      fileDownload_->inflatedFileDownloadOutputStream = NKFileOutput::open(fileDownload_->temporaryUncompressedDataDownloadPath, append, &fileError);
    }
    // A failed open leaves the stream null, so the null check must come before the write. Both
    // failures share one error path.
    if (!fileDownload_->inflatedFileDownloadOutputStream ||
        !fileDownload_->inflatedFileDownloadOutputStream->write(inflated->data(), inflated->size(), &fileError)) {
      cancelLoad();
      failWithError(makeNKError(NKFileManagementError, fileError.localizedDescription(), &fileError));
    }
  }
}

// ---- finishing the body (progress lock held) ---------------------------------------------

std::optional<platform::base::Error> NKHTTPRequest::finishBody() {
  // The upload read stream and the decompressor are released before anything else, whatever
  // happens to the body afterwards.
  if (upload_ && upload_->postBodyReadStream) {
    upload_->postBodyReadStream->close();
    upload_->postBodyReadStream.reset();
  }
  if (live_) live_->dataDecompressor.reset();
  // Temporary upload files are removed here only when authenticationNeeded_ is zero; otherwise
  // they are left in place.
  if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == 0) {
    removeTemporaryUploadFile();
    removeTemporaryCompressedUploadFile();
  }
  // The inflated result is thrown away. rawResponseData_ stays compressed, and responseData
  // inflates it again on each read.
  if (fileDownload().downloadDestinationPath.empty() && !needsRedirect_ && authenticationNeeded_ == 0 && rawResponseData_ &&
      isResponseCompressed() && shouldWaitToInflateCompressedResponses_) {
    // A body kept compressed is inflated only when read: a damaged one must
    // fail the request now, not read back as nothing later.
    auto inflated = bodyCodec()->uncompressData(*rawResponseData_);
    if (!inflated) return inflated.error();
  }
  // A redirect, an authentication retry or a memory-only response never reaches a destination
  // file. The streams are closed and dropped, the temporary paths are kept, and the step reports
  // success.
  if (fileDownload().downloadDestinationPath.empty() || needsRedirect_ || authenticationNeeded_ != 0) {
    if (fileDownload_) {
      if (fileDownload_->fileDownloadOutputStream) fileDownload_->fileDownloadOutputStream->close();
      if (fileDownload_->inflatedFileDownloadOutputStream) fileDownload_->inflatedFileDownloadOutputStream->close();
      fileDownload_->fileDownloadOutputStream.reset();
      fileDownload_->inflatedFileDownloadOutputStream.reset();
    }
    return std::nullopt;
  }
  // In delegate or closure mode storeReceivedBytes writes no file, so there is nothing to move.
  // The return comes before the stream closing below.
  if (delegateReceivesData() || hasDataReceivedBlock()) return std::nullopt;
  if (fileDownload_->fileDownloadOutputStream) fileDownload_->fileDownloadOutputStream->close();
  if (fileDownload_->inflatedFileDownloadOutputStream) fileDownload_->inflatedFileDownloadOutputStream->close();
  fileDownload_->fileDownloadOutputStream.reset();
  fileDownload_->inflatedFileDownloadOutputStream.reset();

  // An empty body still makes a (empty) file at the destination.
  if (fileDownload_->temporaryFileDownloadPath.empty()) fileDownload_->temporaryFileDownloadPath = newTemporaryPath("NKHTTPRequestDownload");
  // If no temporary path can be made even now, the error names an empty source path.
  if (fileDownload_->temporaryFileDownloadPath.empty()) {
    return makeNKError(NKFileManagementError, formatString(nk_error_text::kMoveFormat, "", fileDownload_->downloadDestinationPath.str()));
  }

  // The destination is replaced in one rename once the new file is
  // complete: a failed download never destroys the file already there.
  Error moveError;
  // There are three routes to the destination. The raw temporary file is inflated now when
  // inflation waits, the inflated copy written chunk by chunk is moved when one exists, and
  // otherwise the raw file is moved as it is.
  if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_) {
    std::string inflatedPath = newTemporaryPath("NKHTTPRequestInflated");
    // When inflation fails, the partial inflated output and the raw temporary file are both
    // deleted before the failure is returned.
    if (auto failure = bodyCodec()->uncompressFile(fileDownload_->temporaryFileDownloadPath, inflatedPath)) {
      ::unlink(inflatedPath.c_str());
      removeTemporaryDownloadFile();
      return failure;
    }
    // nkReplaceFile puts the inflated file over the destination. On failure the inflated file is
    // unlinked and the raw temporary file removed before the error is returned.
    if (!nkReplaceFile(inflatedPath, fileDownload_->downloadDestinationPath, &moveError)) {
      ::unlink(inflatedPath.c_str());
      auto error = makeNKError(NKFileManagementError,
                               formatString(nk_error_text::kMoveFormat, inflatedPath, fileDownload_->downloadDestinationPath.str()), &moveError);
      removeTemporaryDownloadFile();
      return error;
    }
    removeTemporaryDownloadFile();
  } else if (isResponseCompressed() && !fileDownload_->temporaryUncompressedDataDownloadPath.empty()) {
    std::string from = fileDownload_->temporaryUncompressedDataDownloadPath;
    std::optional<Error> failure;
    if (!nkReplaceFile(from, fileDownload_->downloadDestinationPath, &moveError)) {
      failure = makeNKError(NKFileManagementError, formatString(nk_error_text::kMoveFormat, from, fileDownload_->downloadDestinationPath.str()),
                            &moveError);
      ::unlink(from.c_str());
    }
    fileDownload_->temporaryUncompressedDataDownloadPath.clear();
    removeTemporaryDownloadFile();
    if (failure) return failure;
  } else {
    std::string from = fileDownload_->temporaryFileDownloadPath;
    // On failure temporaryFileDownloadPath stays set, so teardown can still remove it or keep it
    // for resuming.
    if (!nkReplaceFile(from, fileDownload_->downloadDestinationPath, &moveError)) {
      return makeNKError(NKFileManagementError, formatString(nk_error_text::kMoveFormat, from, fileDownload_->downloadDestinationPath.str()),
                         &moveError);
    }
    // The file now lives at the destination. Clearing the path makes a later
    // removeTemporaryDownloadFile an empty-path no-op instead of deleting anything.
    fileDownload_->temporaryFileDownloadPath.clear();
  }
  return std::nullopt;
}

// ---- clean-up on teardown ----------------------------------------------------------------------

void NKHTTPRequest::cleanUpAfterTeardown() {
  // An in-memory body survives teardown only when downloadComplete_ is set.
  if (rawResponseData_) {
    if (!downloadComplete_) rawResponseData_.reset();
  } else if (fileDownload_ && (!fileDownload_->downloadDestinationPath.empty() || fileDownload_->fileDownloadOutputStream ||
                                fileDownload_->inflatedFileDownloadOutputStream)) {
    if (fileDownload_->fileDownloadOutputStream) fileDownload_->fileDownloadOutputStream->close();
    if (fileDownload_->inflatedFileDownloadOutputStream) fileDownload_->inflatedFileDownloadOutputStream->close();
    fileDownload_->fileDownloadOutputStream.reset();
    fileDownload_->inflatedFileDownloadOutputStream.reset();
    // For an incomplete download the raw temporary file is kept when allowResumeForFileDownloads_
    // is set, so a later Resume::kAppend run appends to it. The inflated temporary file is always
    // removed.
    if (!downloadComplete_) {
      if (!allowResumeForFileDownloads_) removeTemporaryDownloadFile();
      removeTemporaryUncompressedDownloadFile();
    }
  }
  // Upload temporary files survive teardown while authentication is pending or a retry is planned.
  // Clearing the flag stops a second removal attempt.
  if (authenticationNeeded_ == 0 && !willRetryRequest_ && didCreateTemporaryPostDataFile_) {
    removeTemporaryUploadFile();
    removeTemporaryCompressedUploadFile();
    didCreateTemporaryPostDataFile_ = false;
  }
}

namespace {
// An empty path counts as success. The path is cleared even when removal fails, so it is never
// tried again, and the failure goes to failWithError.
bool removeAndFail(NKHTTPRequest& request, NKSlimString& path) {
  if (path.empty()) return true;
  platform::base::Error error;
  bool removed = NKHTTPRequest::removeFileAtPath(path, &error);
  path.clear();
  if (!removed) request.failWithError(error);
  return removed;
}
}  // namespace

// Having no download state counts as nothing to remove, so the method returns true.
bool NKHTTPRequest::removeTemporaryDownloadFile() {
  return !fileDownload_ || removeAndFail(*this, fileDownload_->temporaryFileDownloadPath);
}
bool NKHTTPRequest::removeTemporaryUncompressedDownloadFile() {
  return !fileDownload_ || removeAndFail(*this, fileDownload_->temporaryUncompressedDataDownloadPath);
}
bool NKHTTPRequest::removeTemporaryUploadFile() {
  return !upload_ || removeAndFail(*this, upload_->postBodyFilePath);
}
bool NKHTTPRequest::removeTemporaryCompressedUploadFile() {
  return !upload_ || removeAndFail(*this, upload_->compressedPostBodyFilePath);
}

// A file that does not exist counts as removed. The error is filled in only when the caller passes
// a pointer.
bool NKHTTPRequest::removeFileAtPath(const std::string& path, Error* error) {
  if (!FileManager::fileExists(path)) return true;
  Error removeError;
  if (FileManager::removeItem(path, &removeError)) return true;
  if (error) *error = makeNKError(NKFileManagementError, formatString(nk_error_text::kDeleteFormat, path), &removeError);
  return false;
}

// ---- handing the body out -------------------------------------------------------------------------

bool NKHTTPRequest::isResponseCompressed() const {
  std::lock_guard lock(cancelledLock_);
  std::string joined;
  const auto coding = responseHeaderView("Content-Encoding", joined);
  // This is a plain substring test on the joined header value, so any coding containing "gzip"
  // counts as compressed.
  return coding && coding->find("gzip") != std::string_view::npos;
}

std::optional<std::string> NKHTTPRequest::responseData() const {
  std::lock_guard lock(cancelledLock_);
  // While inflation waits, every call inflates the stored compressed body again and returns a new
  // copy. A damaged body reads back as std::nullopt, the same as having no body.
  if (rawResponseData_ && isResponseCompressed() && shouldWaitToInflateCompressedResponses_) {
    auto inflated = bodyCodec()->uncompressData(*rawResponseData_);
    if (!inflated) return std::nullopt;
    return std::move(inflated).value();
  }
  return rawResponseData_;
}

std::optional<std::string> NKHTTPRequest::responseString() const {
  auto data = responseData();
  if (!data) return std::nullopt;
  platform::base::Encoding encoding;
  {
    std::lock_guard lock(cancelledLock_);
    // A responseEncoding_ whose value is zero is not used, and the decode falls back to
    // defaultResponseEncoding_.
    encoding = static_cast<std::uint64_t>(responseEncoding_) != 0 ? responseEncoding_ : defaultResponseEncoding_;
  }
  return platform::base::decodeText(*data, encoding);
}

}  // namespace courier::http
