#include "platform/net/content_decoder.h"

#include <zlib.h>

#include "platform/base/strings.h"

namespace platform::net {

struct ContentDecoder::State {
  z_stream stream{};
  std::size_t maximum = kDefaultMaximumInflatedBytes;
  bool deflate = false;
  bool started = false;    // at least one byte went in
  bool formKnown = false;  // gzip, or a deflate body whose first bytes came
  bool ended = false;
  bool failed = false;
  std::size_t produced = 0;
  std::string firstBytes;  // kept until a deflate body shows its form
  std::string piece;       // kPieceBytes once the first bytes go in

  ~State() { inflateEnd(&stream); }
};

ContentDecoder::ContentDecoder(bool deflate, std::size_t maximumInflatedBytes) : state_(std::make_unique<State>()) {
  state_->deflate = deflate;
  state_->formKnown = !deflate;
  state_->maximum = maximumInflatedBytes;
  // 15 + 32: gzip or zlib wrapper, told apart by the header.
  if (inflateInit2(&state_->stream, 15 + 32) != Z_OK) state_->failed = true;
}

ContentDecoder::~ContentDecoder() = default;

std::unique_ptr<ContentDecoder> ContentDecoder::forEncoding(std::string_view contentEncoding,
                                                            std::size_t maximumInflatedBytes) {
  const std::string encoding = base::asciiToLower(base::trimWhitespace(contentEncoding));
  if (encoding == "gzip" || encoding == "x-gzip") {
    return std::unique_ptr<ContentDecoder>(new ContentDecoder(false, maximumInflatedBytes));
  }
  if (encoding == "deflate") return std::unique_ptr<ContentDecoder>(new ContentDecoder(true, maximumInflatedBytes));
  return nullptr;
}

bool ContentDecoder::finished() const { return !state_->failed && (state_->ended || !state_->started); }

std::size_t ContentDecoder::maximumInflatedBytes() const { return state_->maximum; }

std::optional<std::string> ContentDecoder::decode(std::string_view bytes) {
  std::string out;
  const Status status = decode(bytes, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  if (status != Status::kOk) return std::nullopt;
  return out;
}

ContentDecoder::Status ContentDecoder::decode(std::string_view bytes, const Sink& sink) {
  State& s = *state_;
  if (s.failed) return Status::kCorrupt;
  if (bytes.empty() || s.ended) return Status::kOk;  // bytes after the end of the stream are ignored
  s.started = true;
  if (s.formKnown) return inflateInto(bytes, sink);
  // A zlib wrapper's first two bytes are a checksummed header; anything else
  // is raw deflate data.
  s.firstBytes.append(bytes);
  if (s.firstBytes.size() < 2) return Status::kOk;
  const auto b0 = static_cast<unsigned char>(s.firstBytes[0]);
  const auto b1 = static_cast<unsigned char>(s.firstBytes[1]);
  if ((b0 & 0x0f) != 8 || ((b0 << 8) | b1) % 31 != 0) {
    inflateEnd(&s.stream);
    s.stream = z_stream{};
    if (inflateInit2(&s.stream, -15) != Z_OK) {
      s.failed = true;
      return Status::kCorrupt;
    }
  }
  s.formKnown = true;
  const std::string held = std::move(s.firstBytes);
  s.firstBytes = std::string();
  return inflateInto(held, sink);
}

// One piece at a time: zlib writes into a buffer of kPieceBytes, which goes
// to the sink before more is inflated, so nothing larger is ever held here.
ContentDecoder::Status ContentDecoder::inflateInto(std::string_view bytes, const Sink& sink) {
  State& s = *state_;
  s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.stream.avail_in = static_cast<uInt>(bytes.size());
  std::string& piece = s.piece;
  if (piece.empty()) piece.resize(kPieceBytes);
  for (;;) {
    s.stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    s.stream.avail_out = static_cast<uInt>(piece.size());
    const int result = inflate(&s.stream, Z_NO_FLUSH);
    const std::size_t made = piece.size() - s.stream.avail_out;
    if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && made == 0)) {
      s.failed = true;
      return Status::kCorrupt;
    }
    if (made > s.maximum - s.produced) {
      s.failed = true;
      return Status::kTooLarge;
    }
    s.produced += made;
    if (made > 0 && !sink(std::string_view(piece.data(), made))) {
      s.failed = true;
      return Status::kStopped;
    }
    if (result == Z_STREAM_END) {
      s.ended = true;
      return Status::kOk;
    }
    // Everything went in and zlib holds nothing back (it filled less than
    // the whole buffer), or it needs more input.
    if (s.stream.avail_in == 0 && s.stream.avail_out > 0) return Status::kOk;
    if (result == Z_BUF_ERROR) return Status::kOk;
  }
}

}  // namespace platform::net
