/*
 * Deflate and inflate loops over zlib, each handed the whole input at once and growing its output
 * buffer until the stream ends. The window-bits value alone chooses zlib, gzip or header
 * detection.
 */
#include "map/services/dz_compression.h"

#include <zlib.h>

#include <climits>

namespace courier::map {

using platform::base::Bytes;

namespace {

constexpr std::size_t kDeflateChunk = 16384;

std::optional<Bytes> deflateWith(const Bytes& data, int windowBits) {
  if (data.empty()) return data;
  // avail_in is a uInt and the input is handed over in one go, so anything larger than UINT_MAX is
  // refused.
  if (data.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  Bytes out(kDeflateChunk);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  do {
    // The buffer grows by 16 KiB whenever it is full. total_out doubles as the write offset, so
    // output already produced stays in place.
    if (stream.total_out >= out.size()) out.resize(out.size() + kDeflateChunk);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, Z_FINISH);
  } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

std::optional<Bytes> inflateWith(const Bytes& data, int windowBits) {
  if (data.empty()) return data;
  if (data.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
  // The buffer starts at 1.5 times the input plus one and grows by the same half. For 100 input
  // bytes, half is 51, so room goes 151, then 202, then 253.
  const std::size_t half = data.size() / 2 + 1;
  Bytes out(data.size() + half);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out >= out.size()) out.resize(out.size() + half);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, UINT_MAX));
    status = inflate(&stream, Z_SYNC_FLUSH);
    // No input left and room to spare: the stream stopped short of its end.
    if (status == Z_BUF_ERROR && stream.avail_out != 0) break;
    // A full buffer is not an error, so the status is reset to Z_OK and the loop continues. Data
    // errors leave the loop and give nullopt.
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(stream.total_out);
  return out;
}

}  // namespace

std::optional<Bytes> DZZlibDeflate(const Bytes& data) { return deflateWith(data, MAX_WBITS); }
std::optional<Bytes> DZGZipDeflate(const Bytes& data) { return deflateWith(data, MAX_WBITS + 16); }
std::optional<Bytes> DZZlibInflate(const Bytes& data) { return inflateWith(data, MAX_WBITS); }
std::optional<Bytes> DZGZipInflate(const Bytes& data) { return inflateWith(data, MAX_WBITS + 32); }

}  // namespace courier::map
