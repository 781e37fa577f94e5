/*
 * Gzip-compresses data with zlib's deflate in three ways: in one call, chunk by chunk as a body is
 * streamed, or from file to file through the shared zlib file converter. A compressor's stream
 * must be set up before use, which compressor() does. Each chunk passes through deflateChunk,
 * which grows the output buffer until deflate stops filling it. The chunk flagged to finish writes
 * the gzip trailer, after which further input fails. closeStream releases zlib's state, and the
 * destructor runs it again as a no-op.
 */
#include "http/nk_data_compressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "http/nk_http_request_errors.h"
#include "http/nk_zlib_file_conversion.h"

namespace courier::http {

using platform::base::Error;

namespace {

// Half the input is the first guess for deflate's output; a one-byte chunk
// (or the gzip trailer of a finishing call) still needs room.
constexpr std::size_t kMinimumDeflateGrowth = 256;

// 31 is 15 window bits plus 16, which makes zlib write a gzip header and trailer instead of a zlib
// wrapper.
constexpr int kGzipWindowBits = 31;
constexpr int kMemoryLevel = 8;

}  // namespace

struct NKDataCompressor::State {
  z_stream stream{};
};

NKDataCompressor::NKDataCompressor() : state_(std::make_unique<State>()) {}

NKDataCompressor::~NKDataCompressor() { closeStream(); }

std::unique_ptr<NKDataCompressor> NKDataCompressor::compressor() {
  auto compressor = std::make_unique<NKDataCompressor>();
  // The setup error is dropped here; a failed setup leaves streamReady_ false, so the first chunk
  // then fails with a stream error.
  compressor->setupStream();
  return compressor;
}

std::optional<Error> NKDataCompressor::setupStream() {
  // Setting up again is a no-op while a stream is open.
  if (streamReady_) return std::nullopt;
  std::memset(&state_->stream, 0, sizeof(state_->stream));
  int status = deflateInit2(&state_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                            Z_DEFAULT_STRATEGY);
  if (status != Z_OK) return deflateErrorWithCode(status);
  streamReady_ = true;
  streamFinished_ = false;
  return std::nullopt;
}

std::optional<Error> NKDataCompressor::closeStream() {
  if (!streamReady_) return std::nullopt;
  streamReady_ = false;
  int status = deflateEnd(&state_->stream);
  // Z_DATA_ERROR only says the stream was ended before it was finished,
  // which is how an abandoned body ends.
  if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
  return std::nullopt;
}

std::optional<std::string> NKDataCompressor::compressBytes(std::string_view bytes, Error* error,
                                                           bool shouldFinish) {
  return compressBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error, shouldFinish);
}

std::optional<std::string> NKDataCompressor::compressBytes(const std::uint8_t* bytes, std::size_t length,
                                                           Error* error, bool shouldFinish) {
  // An empty chunk yields no value and sets no error, even with shouldFinish; finishing without
  // input goes through finishStream instead.
  if (length == 0) return std::nullopt;
  return deflateChunk(bytes, length, shouldFinish, error);
}

std::optional<std::string> NKDataCompressor::finishStream(Error* error) {
  // Once the trailer is written, finishing again yields an empty string rather than an error.
  if (streamFinished_) return std::string();
  return deflateChunk(nullptr, 0, true, error);
}

std::optional<std::string> NKDataCompressor::deflateChunk(const std::uint8_t* bytes, std::size_t length,
                                                          bool shouldFinish, Error* error) {
  auto fail = [&](int status) -> std::optional<std::string> {
    if (error != nullptr) *error = deflateErrorWithCode(status);
    return std::nullopt;
  };
  if (!streamReady_) return fail(Z_STREAM_ERROR);
  // Bytes after the trailer would not belong to the gzip member.
  if (streamFinished_) return fail(Z_STREAM_ERROR);
  if (length > std::numeric_limits<uInt>::max()) return fail(Z_BUF_ERROR);

  z_stream& stream = state_->stream;
  // Example: a 10000-byte chunk starts with 5000 bytes of room and grows by 5000 each time deflate
  // fills the buffer; a 100-byte chunk gets 256.
  const std::size_t growth = std::max(length / 2, kMinimumDeflateGrowth);
  std::string output(growth, '\0');
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(length);
  const uLong startTotal = stream.total_out;
  const int flush = shouldFinish ? Z_FINISH : Z_NO_FLUSH;
  do {
    // The write position is taken from total_out, so it stays right after a resize that may move
    // the buffer.
    std::size_t produced = stream.total_out - startTotal;
    if (produced >= output.size()) output.resize(output.size() + growth);
    stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
    stream.avail_out = static_cast<uInt>(output.size() - produced);
    int status = deflate(&stream, flush);
    if (status == Z_STREAM_END) {
      streamFinished_ = true;
      break;
    }
    // Z_BUF_ERROR only says that no progress was possible: deflate wants
    // more room (the loop gives it) or more input (the next chunk).
    if (status != Z_OK && status != Z_BUF_ERROR) return fail(status);
  } while (stream.avail_out == 0);
  // The input pointers are cleared so the stream keeps no pointer into the caller's bytes after
  // the call.
  stream.next_in = nullptr;
  stream.avail_in = 0;
  // A finishing call must end the gzip member; otherwise it is reported as a buffer error.
  if (shouldFinish && !streamFinished_) return fail(Z_BUF_ERROR);
  output.resize(stream.total_out - startTotal);
  return output;
}

std::optional<std::string> NKDataCompressor::compressData(std::string_view data, Error* error) {
  // Empty input yields no value and leaves error untouched.
  if (data.empty()) return std::nullopt;
  auto compressor = NKDataCompressor::compressor();
  Error failure;
  auto result = compressor->compressBytes(data, &failure, true);
  if (!result) {
    if (error != nullptr) *error = std::move(failure);
    return std::nullopt;
  }
  return result;
}

bool NKDataCompressor::compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                            Error* error) {
  static constexpr detail::ZlibFileConversionTexts kTexts{
      "Compression of %s failed because we were to create a file at %s",
      "Compression of %s failed the file does not exist",
      "Compression of %s failed because we were unable to read from the source data file",
      "Compression of %s failed because we were unable to write to the destination data file at %s",
  };
  auto compressor = NKDataCompressor::compressor();
  detail::ZlibFileConverter converter;
  // A chunk with isLast set writes the trailer. After that, finishStream returns an empty string,
  // and it writes the trailer itself only if no chunk finished the stream.
  converter.convertChunk = [&](const std::uint8_t* bytes, std::size_t length, bool isLast,
                               Error* chunkError) -> std::optional<std::string> {
    return compressor->compressBytes(bytes, length, chunkError, isLast);
  };
  converter.finish = [&](Error* finishError) -> std::optional<std::string> {
    return compressor->finishStream(finishError);
  };
  converter.close = [&]() { return compressor->closeStream(); };
  return detail::convertFile(sourcePath, destinationPath, kFileChunkSize, kTexts, converter, error);
}

Error NKDataCompressor::deflateErrorWithCode(int code) {
  // The zlib status code is carried only in the message text.
  return makeNKError(NKCompressionError, "Compression of data failed with code " + std::to_string(code));
}

}  // namespace courier::http
