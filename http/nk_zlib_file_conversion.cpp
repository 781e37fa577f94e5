/*
 * Streams a source file through a converter into a destination file, chunk by chunk. convertFile
 * creates or truncates the destination first, then checks the source, reads it in chunkSize pieces
 * and hands each piece to convertChunk with a last flag. It writes what comes back through
 * OutputFile, then asks finish for the closing bytes before closing the file and the converter.
 * Each failure path closes the converter before handing out the error and returning false.
 * OutputFile keeps its first write or close error so it can become the underlying error.
 */
#include "http/nk_zlib_file_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "http/nk_http_request_errors.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/net/input_stream.h"
#include "platform/net/stream_error.h"

namespace courier::http::detail {

namespace {

using platform::base::Error;
using platform::base::formatString;

// Owns one descriptor and closes it when destroyed. It remembers the first POSIX error it met.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile() { close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      // write may accept fewer bytes than asked, so the loop keeps going from the offset reached.
      // EINTR retries the same call.
      ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = Error(platform::net::kPOSIXErrorDomain, errno);
        return false;
      }
      written += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool close() {
    // Idempotent: fd_ is set to -1 after the first attempt, so the destructor's close after an
    // explicit close does nothing.
    if (fd_ < 0) return true;
    int result = ::close(fd_);
    fd_ = -1;
    // An earlier write error is kept in preference to the close error.
    if (result != 0 && !error_) error_ = Error(platform::net::kPOSIXErrorDomain, errno);
    return result == 0;
  }
  const std::optional<Error>& error() const { return error_; }

 private:
  int fd_;
  std::optional<Error> error_;
};

// The error out-parameter is optional; with null, only the false return reports failure.
void handOut(Error* out, Error value) {
  if (out != nullptr) *out = std::move(value);
}

}  // namespace

bool convertFile(const std::string& sourcePath, const std::string& destinationPath,
                 std::size_t chunkSize, const ZlibFileConversionTexts& texts,
                 const ZlibFileConverter& converter, Error* error) {
  // Opened before the source is checked, so on this path the destination exists (empty) even when
  // the source is missing.
  int fd = ::open(destinationPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Error underlying(platform::net::kPOSIXErrorDomain, errno);
    converter.close();
    handOut(error, makeNKError(NKCompressionError, formatString(texts.createFailed, sourcePath, destinationPath),
                               &underlying));
    return false;
  }
  // From here on, every return closes the descriptor through the destructor.
  OutputFile output(fd);
  if (!platform::base::FileManager::fileExists(sourcePath) ||
      platform::base::FileManager::isDirectory(sourcePath)) {
    converter.close();
    handOut(error, makeNKError(NKCompressionError, formatString(texts.sourceMissing, sourcePath)));
    return false;
  }
  auto input = platform::net::InputStream::withFile(sourcePath);
  // Adds the input stream's own error as the underlying cause when the stream has one.
  auto readFailure = [&]() {
    Error failure = makeNKError(NKCompressionError, formatString(texts.readFailed, sourcePath));
    if (auto cause = input->error()) failure.setUnderlyingError(*cause);
    converter.close();
    handOut(error, std::move(failure));
    return false;
  };
  // Closes the converter on failure but not the input, which the caller closes.
  auto write = [&](const std::string& bytes) {
    if (output.writeAll(bytes)) return true;
    Error failure = makeNKError(NKCompressionError, formatString(texts.writeFailed, sourcePath, destinationPath));
    if (output.error()) failure.setUnderlyingError(*output.error());
    converter.close();
    handOut(error, std::move(failure));
    return false;
  };
  if (!input->open()) return readFailure();

  // One buffer, allocated once and reused for every chunk.
  std::vector<std::uint8_t> chunk(chunkSize);
  for (;;) {
    // Fill the whole chunk unless the file ends: a short read is how the
    // converter learns that this chunk is the last one.
    std::size_t filled = 0;
    while (filled < chunkSize) {
      std::int64_t n = input->read(chunk.data() + filled, chunkSize - filled);
      if (n < 0) {
        input->close();
        return readFailure();
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Nothing read at all: the source was empty or ended exactly on a chunk boundary.
    if (filled == 0) break;
    Error chunkError;
    // With chunkSize 4096 and a 10000-byte source, the chunks are 4096, 4096 and 1808 bytes. Only
    // the last one has isLast set.
    auto converted = converter.convertChunk(chunk.data(), filled, filled < chunkSize, &chunkError);
    if (!converted) {
      input->close();
      converter.close();
      handOut(error, std::move(chunkError));
      return false;
    }
    if (!write(*converted)) {
      input->close();
      return false;
    }
    if (filled < chunkSize) break;
  }
  input->close();

  // A source whose length is a whole number of chunks (or empty) ends on an
  // empty read: the stream still needs completing.
  Error finishError;
  auto tail = converter.finish(&finishError);
  if (!tail) {
    converter.close();
    handOut(error, std::move(finishError));
    return false;
  }
  if (!write(*tail)) return false;
  // The file is closed explicitly so that a close failure is reported as a write failure rather
  // than lost in the destructor.
  if (!output.close()) {
    Error failure = makeNKError(NKCompressionError, formatString(texts.writeFailed, sourcePath, destinationPath));
    if (output.error()) failure.setUnderlyingError(*output.error());
    converter.close();
    handOut(error, std::move(failure));
    return false;
  }
  // The converter is closed last, on success too; its error alone turns the result into failure.
  if (auto closeError = converter.close()) {
    handOut(error, std::move(*closeError));
    return false;
  }
  return true;
}

}  // namespace courier::http::detail
