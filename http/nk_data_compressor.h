#pragma once

// Deflates request bodies into the gzip format (one gzip member per stream)
// over zlib: window bits 31, default level, memory level 8, default strategy.
//
// One compressor serves one stream from its first chunk to its end; it is
// not thread-safe: use it from one thread at a time. Not copyable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace courier::http {

class NKDataCompressor {
 public:
  // Files are read and compressed in chunks of this many bytes.
  static constexpr std::size_t kFileChunkSize = 262144;

  // A compressor whose stream is already set up; a set-up failure is not
  // reported here (the object is then not streamReady()). Any thread.
  static std::unique_ptr<NKDataCompressor> compressor();

  NKDataCompressor();
  ~NKDataCompressor();  // closes the stream when still ready
  NKDataCompressor(const NKDataCompressor&) = delete;
  NKDataCompressor& operator=(const NKDataCompressor&) = delete;

  // Initialises the deflate stream; nothing when it is already ready. The
  // error (code 11) when zlib refuses.
  std::optional<platform::base::Error> setupStream();
  // Ends the deflate stream when ready; an error when zlib reports one.
  // Nothing when the stream was not ready (calling it twice is harmless).
  std::optional<platform::base::Error> closeStream();
  // Between a successful setupStream() and closeStream().
  bool streamReady() const noexcept { return streamReady_; }
  // The stream was finished: its gzip trailer has been produced.
  bool streamFinished() const noexcept { return streamFinished_; }

  // Compresses one chunk; with `shouldFinish` the stream is completed and the
  // output ends with the gzip trailer. Returns the bytes produced for this
  // chunk (possibly empty: deflate keeps small inputs until it has enough).
  // nullopt for an empty chunk (error untouched) and on a zlib failure
  // (*error set to the code-11 error when `error` is given).
  std::optional<std::string> compressBytes(const std::uint8_t* bytes, std::size_t length,
                                           platform::base::Error* error, bool shouldFinish);
  std::optional<std::string> compressBytes(std::string_view bytes, platform::base::Error* error,
                                           bool shouldFinish);

  // Completes the stream with no further input: the bytes of its end (empty
  // when it was already finished), or nullopt with *error on failure.
  std::optional<std::string> finishStream(platform::base::Error* error);

  // A whole body in one gzip member; nullopt for empty data (no error) or a
  // failure (*error set). Any thread.
  static std::optional<std::string> compressData(std::string_view data, platform::base::Error* error);

  // Compresses the file at `sourcePath` into a new file at `destinationPath`
  // (replacing any file there), chunk by chunk, never holding more than one
  // chunk of the source in memory. On failure returns false with *error set
  // (code 11) when `error` is given; the destination keeps what was written.
  // Any thread.
  static bool compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                   platform::base::Error* error);

  // "Compression of data failed with code <code>", code 11. Any thread.
  static platform::base::Error deflateErrorWithCode(int code);

 private:
  std::optional<std::string> deflateChunk(const std::uint8_t* bytes, std::size_t length, bool shouldFinish,
                                          platform::base::Error* error);

  struct State;
  std::unique_ptr<State> state_;
  bool streamReady_ = false;
  bool streamFinished_ = false;
};

}  // namespace courier::http
