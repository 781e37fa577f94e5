#pragma once

// Inflates compressed response bodies and downloaded files over zlib, with
// the zlib or gzip header detected automatically (window bits 47).
//
// One decompressor serves one compressed stream from its beginning to its
// end: feed it the body chunk by chunk as it arrives (chunks of any size,
// down to one byte), then ask streamEnded() once the body is over: a stream
// that never reached its end was truncated. Bytes after the end of the
// compressed stream are ignored. Not thread-safe: one thread at a time. Not
// copyable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace courier::http {

class NKDataDecompressor {
 public:
  // Files are read and expanded in chunks of this many bytes.
  static constexpr std::size_t kFileChunkSize = 262144;

  // A decompressor whose stream is already set up; a set-up failure is not
  // reported here (the object is then not streamReady()). Any thread.
  static std::unique_ptr<NKDataDecompressor> decompressor();

  NKDataDecompressor();
  ~NKDataDecompressor();  // closes the stream when still ready
  NKDataDecompressor(const NKDataDecompressor&) = delete;
  NKDataDecompressor& operator=(const NKDataDecompressor&) = delete;

  // Initialises the inflate stream; nothing when it is already ready. The
  // error (code 11) when zlib refuses.
  std::optional<platform::base::Error> setupStream();
  // Ends the inflate stream when ready; an error when zlib reports one.
  // Nothing when the stream was not ready (calling it twice is harmless).
  std::optional<platform::base::Error> closeStream();
  // Between a successful setupStream() and closeStream().
  bool streamReady() const noexcept { return streamReady_; }
  // The end of the compressed stream (and its checksum) has been read.
  bool streamEnded() const noexcept { return streamEnded_; }

  // Expands one chunk and returns every byte it yields (possibly empty while
  // a header is still arriving). nullopt for an empty chunk (error untouched)
  // and for data that is not a valid compressed stream (*error set to the
  // code-11 error when `error` is given).
  std::optional<std::string> uncompressBytes(const std::uint8_t* bytes, std::size_t length,
                                             platform::base::Error* error);
  std::optional<std::string> uncompressBytes(std::string_view bytes, platform::base::Error* error);

  // A whole compressed body; nullopt for empty data (no error) or a failure
  // (*error set), including data that ends before its compressed stream
  // does. Any thread.
  static std::optional<std::string> uncompressData(std::string_view data, platform::base::Error* error);

  // Expands the file at `sourcePath` into a new file at `destinationPath`
  // (replacing any file there), chunk by chunk. A source that ends before its
  // compressed stream is an error. On failure returns false with *error set
  // (code 11) when `error` is given; the destination keeps what was written.
  // Any thread.
  static bool uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                     platform::base::Error* error);

  // "Decompression of data failed with code <code>", code 11. Any thread.
  static platform::base::Error inflateErrorWithCode(int code);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool streamReady_ = false;
  bool streamEnded_ = false;
};

}  // namespace courier::http
