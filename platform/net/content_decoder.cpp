#include "platform/net/content_decoder.h"

#include <zlib.h>

#include "platform/base/strings.h"

namespace platform::net {

struct ContentDecoder::State {
  z_stream stream{};
  bool deflate = false;
  bool started = false;  // at least one byte went in
  bool formKnown = false;  // gzip, or a deflate body whose first bytes came
  bool raw = false;      // deflate without its zlib wrapper
  bool ended = false;
  bool failed = false;
  std::size_t produced = 0;
  std::string firstBytes;  // kept until a deflate body shows its form

  ~State() { inflateEnd(&stream); }
};

ContentDecoder::ContentDecoder(bool deflate) : state_(std::make_unique<State>()) {
  state_->deflate = deflate;
  state_->formKnown = !deflate;
  // 15 + 32: gzip or zlib wrapper, told apart by the header.
  if (inflateInit2(&state_->stream, 15 + 32) != Z_OK) state_->failed = true;
}

ContentDecoder::~ContentDecoder() = default;

std::unique_ptr<ContentDecoder> ContentDecoder::forEncoding(std::string_view contentEncoding) {
  const std::string encoding = base::asciiToLower(base::trimWhitespace(contentEncoding));
  if (encoding == "gzip" || encoding == "x-gzip") return std::unique_ptr<ContentDecoder>(new ContentDecoder(false));
  if (encoding == "deflate") return std::unique_ptr<ContentDecoder>(new ContentDecoder(true));
  return nullptr;
}

bool ContentDecoder::finished() const { return !state_->failed && (state_->ended || !state_->started); }

std::optional<std::string> ContentDecoder::decode(std::string_view bytes) {
  State& s = *state_;
  if (s.failed) return std::nullopt;
  std::string out;
  if (bytes.empty()) return out;
  if (s.ended) return out;  // bytes after the end of the stream are ignored
  s.started = true;
  // A zlib wrapper's first two bytes are a checksummed header; anything else
  // is raw deflate data.
  if (!s.formKnown) {
    s.firstBytes.append(bytes);
    if (s.firstBytes.size() < 2) return out;
    const auto b0 = static_cast<unsigned char>(s.firstBytes[0]);
    const auto b1 = static_cast<unsigned char>(s.firstBytes[1]);
    if ((b0 & 0x0f) != 8 || ((b0 << 8) | b1) % 31 != 0) {
      inflateEnd(&s.stream);
      s.stream = z_stream{};
      if (inflateInit2(&s.stream, -15) != Z_OK) {
        s.failed = true;
        return std::nullopt;
      }
      s.raw = true;
    }
    s.formKnown = true;
    std::string held = std::move(s.firstBytes);
    s.firstBytes.clear();
    return decode(held);
  }
  s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.stream.avail_in = static_cast<uInt>(bytes.size());
  char buffer[32768];
  while (s.stream.avail_in > 0 || s.stream.avail_out == 0) {
    s.stream.next_out = reinterpret_cast<Bytef*>(buffer);
    s.stream.avail_out = sizeof buffer;
    const int result = inflate(&s.stream, Z_NO_FLUSH);
    const std::size_t made = sizeof buffer - s.stream.avail_out;
    out.append(buffer, made);
    s.produced += made;
    if (s.produced > kMaximumInflatedBytes) {
      s.failed = true;
      return std::nullopt;
    }
    if (result == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    if (result == Z_BUF_ERROR && made == 0) break;  // needs more input
    if (result != Z_OK) {
      s.failed = true;
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace platform::net
