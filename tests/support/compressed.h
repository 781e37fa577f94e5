#pragma once

// Bodies as servers compress them, for tests of the readers that inflate.

#include <zlib.h>

#include <string>

namespace courier::testing {

// `text` deflated whole. windowBits as zlib takes it: 15 for a zlib
// wrapper, 15 + 16 for gzip, -15 for raw deflate.
inline std::string compressed(const std::string& text, int windowBits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace courier::testing
