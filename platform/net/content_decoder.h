#pragma once

// Inflates a response body sent with "Content-Encoding: gzip" or "deflate"
// as it arrives. "deflate" is read with its zlib wrapper or, as some servers
// send it, without. Inflated bytes come out in pieces of at most kPieceBytes,
// and the whole body may not inflate past a cap the caller sets: a few
// kilobytes of a compression bomb cost no more memory than the cap before
// they are refused. One thread at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

class ContentDecoder {
 public:
  // What fits every caller that does not say otherwise (map tiles, search
  // answers, pictures); the web page loader asks for its page limit.
  static constexpr std::size_t kDefaultMaximumInflatedBytes = 16u * 1024u * 1024u;
  static constexpr std::size_t kPieceBytes = 64u * 1024u;

  // nullptr for an encoding that is not gzip, x-gzip or deflate (then the
  // body is taken as it is). Any thread.
  static std::unique_ptr<ContentDecoder> forEncoding(std::string_view contentEncoding,
                                                     std::size_t maximumInflatedBytes = kDefaultMaximumInflatedBytes);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  enum class Status {
    kOk,        // every byte given went in (the stream may want more)
    kCorrupt,   // not gzip or deflate data, or damaged
    kTooLarge,  // the body inflates past the cap
    kStopped,   // the sink asked to stop
  };
  // Receives each inflated piece (never empty); false stops decoding.
  using Sink = std::function<bool(std::string_view piece)>;

  // Inflates `bytes`, handing the result to `sink` piece by piece. After
  // anything but kOk the decoder refuses further bytes (kStopped included:
  // the rest of the stream is not known).
  Status decode(std::string_view bytes, const Sink& sink);
  // The same, gathered into one string; nullopt for any failure.
  std::optional<std::string> decode(std::string_view bytes);
  // Whether the compressed stream ended properly (an empty body counts).
  bool finished() const;
  std::size_t maximumInflatedBytes() const;

 private:
  struct State;
  ContentDecoder(bool deflate, std::size_t maximumInflatedBytes);
  Status inflateInto(std::string_view bytes, const Sink& sink);
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
