#include "http/nk_data_decompressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "http/nk_http_request_errors.h"
#include "http/nk_zlib_file_conversion.h"

namespace courier::http {

using platform::base::Error;

namespace {

// zlib or gzip header, detected from the first bytes.
constexpr int kAutoDetectWindowBits = 47;
// Room for a one-byte chunk that completes a block of many output bytes.
constexpr std::size_t kMinimumGrowth = 4096;
// A first guess for bodies shrunk this many times, before any history.
constexpr std::size_t kGuessedRatio = 4;
// The output buffer is kept between chunks up to this size.
constexpr std::size_t kKeptBufferSize = 4u << 20;

}  // namespace

struct NKDataDecompressor::State {
  z_stream stream{};
  // Inflated bytes land here (never zero-filled), then are copied once into
  // the result at their exact size; kept between chunks.
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;

  // What a chunk of `length` bytes is likely to yield, from the ratio the
  // stream has shown so far.
  std::size_t expectedOutput(std::size_t length) const {
    const double ratio = stream.total_in > 0 ? static_cast<double>(stream.total_out) / stream.total_in
                                             : static_cast<double>(kGuessedRatio);
    const double guess = static_cast<double>(length) * ratio * 1.125 + kMinimumGrowth;
    return static_cast<std::size_t>(std::min(guess, static_cast<double>(kKeptBufferSize)));
  }
  void reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity) return;
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    if (keep > 0) std::memcpy(grown.get(), buffer.get(), keep);
    buffer = std::move(grown);
    capacity = size;
  }
};

NKDataDecompressor::NKDataDecompressor() : state_(std::make_unique<State>()) {}

NKDataDecompressor::~NKDataDecompressor() { closeStream(); }

std::unique_ptr<NKDataDecompressor> NKDataDecompressor::decompressor() {
  auto decompressor = std::make_unique<NKDataDecompressor>();
  decompressor->setupStream();
  return decompressor;
}

std::optional<Error> NKDataDecompressor::setupStream() {
  if (streamReady_) return std::nullopt;
  std::memset(&state_->stream, 0, sizeof(state_->stream));
  int status = inflateInit2(&state_->stream, kAutoDetectWindowBits);
  if (status != Z_OK) return inflateErrorWithCode(status);
  streamReady_ = true;
  streamEnded_ = false;
  return std::nullopt;
}

std::optional<Error> NKDataDecompressor::closeStream() {
  if (!streamReady_) return std::nullopt;
  streamReady_ = false;
  int status = inflateEnd(&state_->stream);
  if (status != Z_OK) return inflateErrorWithCode(status);
  return std::nullopt;
}

std::optional<std::string> NKDataDecompressor::uncompressBytes(std::string_view bytes, Error* error) {
  return uncompressBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
}

std::optional<std::string> NKDataDecompressor::uncompressBytes(const std::uint8_t* bytes, std::size_t length,
                                                               Error* error) {
  if (length == 0) return std::nullopt;
  auto fail = [&](int status) -> std::optional<std::string> {
    if (error != nullptr) *error = inflateErrorWithCode(status);
    return std::nullopt;
  };
  if (!streamReady_) return fail(Z_STREAM_ERROR);
  if (streamEnded_) return std::string();
  if (length > std::numeric_limits<uInt>::max()) return fail(Z_BUF_ERROR);

  State& s = *state_;
  z_stream& stream = s.stream;
  s.reserve(s.expectedOutput(length), 0);
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(length);
  const uLong startTotal = stream.total_out;
  // Runs while input is left, and also while the output was full: inflate
  // may owe output for input it has already consumed.
  do {
    std::size_t produced = stream.total_out - startTotal;
    if (produced >= s.capacity) {
      // Grows geometrically so that a highly compressed body costs linear
      // copying.
      s.reserve(s.capacity + std::max(s.capacity, kMinimumGrowth), produced);
    }
    stream.next_out = reinterpret_cast<Bytef*>(s.buffer.get() + produced);
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(s.capacity - produced,
                                                               std::numeric_limits<uInt>::max()));
    int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
      break;
    }
    // Z_BUF_ERROR: no progress possible. With room left that means inflate
    // needs the next chunk; the loop below ends on it.
    if (status == Z_BUF_ERROR && stream.avail_out != 0) break;
    if (status != Z_OK && status != Z_BUF_ERROR) return fail(status);
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  std::string output(s.buffer.get(), stream.total_out - startTotal);
  stream.next_in = nullptr;
  stream.avail_in = 0;
  if (s.capacity > kKeptBufferSize) {
    s.buffer.reset();
    s.capacity = 0;
  }
  return output;
}

std::optional<std::string> NKDataDecompressor::uncompressData(std::string_view data, Error* error) {
  if (data.empty()) return std::nullopt;
  auto decompressor = NKDataDecompressor::decompressor();
  Error failure;
  auto result = decompressor->uncompressBytes(data, &failure);
  if (result && !decompressor->streamEnded()) {
    // Data cut short inside the compressed stream: zlib's "incomplete".
    failure = inflateErrorWithCode(Z_BUF_ERROR);
    result.reset();
  }
  if (!result) {
    if (error != nullptr) *error = std::move(failure);
    return std::nullopt;
  }
  return result;
}

bool NKDataDecompressor::uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                                Error* error) {
  static constexpr detail::ZlibFileConversionTexts kTexts{
      "Decompression of %s failed because we were to create a file at %s",
      "Decompression of %s failed the file does not exist",
      "Decompression of %s failed because we were unable to read from the source data file",
      "Decompression of %s failed because we were unable to write to the destination data file at %s",
  };
  auto decompressor = NKDataDecompressor::decompressor();
  detail::ZlibFileConverter converter;
  converter.convertChunk = [&](const std::uint8_t* bytes, std::size_t length, bool /*isLast*/,
                               Error* chunkError) -> std::optional<std::string> {
    return decompressor->uncompressBytes(bytes, length, chunkError);
  };
  converter.finish = [&](Error* finishError) -> std::optional<std::string> {
    if (decompressor->streamEnded()) return std::string();
    if (finishError != nullptr) *finishError = inflateErrorWithCode(Z_BUF_ERROR);
    return std::nullopt;
  };
  converter.close = [&]() { return decompressor->closeStream(); };
  return detail::convertFile(sourcePath, destinationPath, kFileChunkSize, kTexts, converter, error);
}

Error NKDataDecompressor::inflateErrorWithCode(int code) {
  return makeNKError(NKCompressionError, "Decompression of data failed with code " + std::to_string(code));
}

}  // namespace courier::http
