/*
 * Parses an HTTP response incrementally: the head, the way its body is delimited, whether its
 * connection may be kept, and the body itself. ResponseHeadParser::feed cuts input at LF, gathers
 * only lines split across reads in line_, counts every byte against maxHeadBytes_, and passes each
 * whole line to takeLine, which fills the HttpMessage; a blank line after the status line
 * completes the head. decideBodyFraming reads that head and the request method, and its decision
 * builds a BodyDecoder whose decode receives the remaining bytes; finishAtClose settles the body
 * when the peer closes. Failures are recorded as error codes, and a failed head parser keeps
 * failing until reset.
 */
#include "platform/net/response_parser.h"

#include <algorithm>
#include <cstring>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

// Chunk-size lines and trailers are short in practice; a peer that sends
// kilobytes of chunk extensions is either broken or hostile.
constexpr std::size_t kMaxChunkLineBytes = 4096;
// Unlike kMaxChunkLineBytes, which bounds each line alone, this bounds the trailer lines together
// through trailerBytes_.
constexpr std::size_t kMaxTrailerBytes = 16 * 1024;
// Blank lines tolerated before a status line (some servers send a stray CRLF
// after a body).
constexpr int kMaxLeadingBlankLines = 4;

// Trims only spaces and tabs, e.g. " \tgzip " becomes "gzip"; other whitespace stays.
std::string_view trimOWS(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// (find_first_of would call memchr once per character.)
bool hasCROrNul(std::string_view text) {
  // LF already ended the line and one trailing CR was stripped, so any CR or NUL left inside a
  // value is rejected.
  return std::memchr(text.data(), '\r', text.size()) != nullptr || std::memchr(text.data(), '\0', text.size()) != nullptr;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a non-hex character, which makes the chunk-size line fail.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses "HTTP/x.y SP 3DIGIT [SP reason]".
bool parseStatusLine(std::string_view line, std::string& version, int& code) {
  // "HTTP/1.1 200" is the shortest accepted line (12 bytes); "HTTP/1.1 404 Not Found" gives
  // version "HTTP/1.1" and code 404. Versions have one digit each side of the dot.
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
  if (!isDigit(line[5]) || line[6] != '.' || !isDigit(line[7]) || line[8] != ' ') return false;
  if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11])) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  // A leading 0 is refused, so codes range from 100 to 999.
  if (line[9] == '0') return false;
  for (char c : line) {
    // Control bytes other than tab, and DEL, make the whole status line invalid, reason phrase
    // included.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  version = std::string(line.substr(0, 8));
  code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return true;
}

// Calls `take` with each trimmed, non-empty item of a comma-separated field
// value, in order.
template <typename Take>
void forEachListItem(std::string_view value, Take&& take) {
  // "gzip, , chunked" calls take with "gzip" then "chunked"; an empty value calls it never.
  while (true) {
    auto comma = value.find(',');
    auto item = trimOWS(value.substr(0, comma));
    if (!item.empty()) take(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

// ---- head ------------------------------------------------------------------

ResponseHeadParser::ResponseHeadParser(std::size_t maxHeadBytes) : maxHeadBytes_(maxHeadBytes) {}

// Clears the failure and every counter so the same parser can read another head from the start.
void ResponseHeadParser::reset() {
  headBytes_ = 0;
  line_.clear();
  fieldCount_ = 0;
  sawStatusLine_ = false;
  failed_ = false;
  errorCode_ = 0;
  limitDescription_.clear();
}

// consumed tells the caller where the head ended; bytes after the blank line are not consumed and
// belong to the body. When no complete head arrives, every byte is consumed and the partial line
// waits in line_.
ResponseHeadParser::Result ResponseHeadParser::feed(std::string_view bytes, HttpMessage& response) {
  Result result;
  if (failed_) {
    result.status = Status::kError;
    return result;
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto newline = bytes.find('\n', pos);
    std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
    std::size_t piece = end - pos;
    // Every byte counts, line endings and leading blank lines too; on overflow consumed stops
    // before the offending piece.
    if (headBytes_ + piece > maxHeadBytes_) {
      failed_ = true;
      errorCode_ = kHttpErrorHeaderTooLarge;
      limitDescription_ = "The response head is larger than " + std::to_string(maxHeadBytes_) + " bytes";
      result.consumed = pos;
      result.status = Status::kError;
      return result;
    }
    headBytes_ += piece;
    // A line that arrived whole is parsed where it lies; only one split
    // across reads is gathered in line_.
    std::string_view line;
    // A line without LF yet, or the tail of one already buffered, is appended to line_; the loop
    // then ends and waits for more bytes.
    if (newline == std::string_view::npos || !line_.empty()) {
      line_.append(bytes.substr(pos, piece));
      line = line_;
    } else {
      line = bytes.substr(pos, piece);
    }
    pos = end;
    if (newline == std::string_view::npos) break;
    // Drops LF and then an optional CR, so bare-LF line endings are accepted.
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Before the status line a blank line is not the end of the head; takeLine applies the
    // leading-blank-line allowance.
    if (line.empty() && sawStatusLine_) {
      line_.clear();
      response.setHeaderComplete(true);
      result.consumed = pos;
      result.status = Status::kComplete;
      return result;
    }
    if (!takeLine(line, response)) {
      failed_ = true;
      result.consumed = pos;
      result.status = Status::kError;
      return result;
    }
    line_.clear();
  }
  result.consumed = bytes.size();
  return result;
}

bool ResponseHeadParser::takeLine(std::string_view line, HttpMessage& response) {
  if (!sawStatusLine_) {
    if (line.empty()) {
      // headBytes_ already includes this line: four CRLF blank lines make 8 bytes and pass, a
      // fifth makes 10 and fails; with bare LF up to eight pass.
      if (headBytes_ > static_cast<std::size_t>(kMaxLeadingBlankLines) * 2) {
        errorCode_ = kHttpErrorBadStatusLine;
        return false;
      }
      return true;
    }
    std::string version;
    int code = 0;
    if (!parseStatusLine(line, version, code)) {
      errorCode_ = kHttpErrorBadStatusLine;
      return false;
    }
    // The whole line is kept as the status text beside the parsed version and code.
    response.setResponseStatus(std::string(line), std::move(version), code);
    sawStatusLine_ = true;
    return true;
  }
  // line is never empty here, because feed completes the head on a blank line once the status line
  // was seen.
  if (line.front() == ' ' || line.front() == '\t') {
    // Obsolete line folding: the continuation joins the previous value.
    if (fieldCount_ == 0) {
      errorCode_ = kHttpErrorBadHeaderLine;
      return false;
    }
    auto folded = trimOWS(line);
    if (hasCROrNul(folded)) {
      errorCode_ = kHttpErrorBadHeaderLine;
      return false;
    }
    // The field this continues was the last one added: its value ends the
    // message's field text.
    auto& fields = response.fields_;
    // "X-A: one" followed by "\t two" gives "one two"; the single space is added only when both
    // parts are non-empty.
    if (!fields.lastValue().empty() && !folded.empty()) fields.appendToLastValue(" ");
    fields.appendToLastValue(folded);
    return true;
  }
  // The name is scanned once: it ends at the first byte that is not a token
  // character, which must be the colon.
  std::size_t nameEnd = 0;
  while (nameEnd < line.size() && isHttpTokenChar(line[nameEnd])) ++nameEnd;
  // "Bad Name: x" has a non-token byte before the colon, so nameIsToken is false but the colon is
  // still found to report the right error.
  const bool nameIsToken = nameEnd < line.size() && line[nameEnd] == ':';
  auto colon = nameIsToken ? nameEnd : line.find(':', nameEnd);
  if (colon == std::string_view::npos || colon == 0) {
    errorCode_ = kHttpErrorBadHeaderLine;
    return false;
  }
  auto value = trimOWS(line.substr(colon + 1));
  // The field limit is checked before the name and value checks, so an over-limit head reports
  // kHttpErrorHeaderTooLarge even for a malformed line.
  if (fieldCount_ >= kMaxResponseHeaderFields) {
    errorCode_ = kHttpErrorHeaderTooLarge;
    limitDescription_ = "The response head has more than " + std::to_string(kMaxResponseHeaderFields) + " header fields";
    return false;
  }
  if (!nameIsToken || hasCROrNul(value)) {
    errorCode_ = kHttpErrorBadHeaderLine;
    return false;
  }
  // Every field passes the checks addHeaderFieldValue makes: added as it is.
  response.fields_.add(line.substr(0, colon), value);
  ++fieldCount_;
  return true;
}

// ---- framing ---------------------------------------------------------------

BodyFramingDecision decideBodyFraming(const HttpMessage& response, std::string_view requestMethod) {
  BodyFramingDecision decision;
  int code = response.responseStatusCode();
  // These responses never carry a body, whatever their fields say.
  if (equalsIgnoringCase(requestMethod, "HEAD") || (code >= 100 && code < 200) || code == 204 || code == 304) {
    decision.framing = BodyFraming::kNone;
    return decision;
  }
  // The fields are read where they lie: no list of values is built for
  // the one or two a head usually has.
  bool hasTransferCoding = false;
  bool lastCodingIsChunked = false;
  bool hasLengthField = false;
  for (const auto field : response.headerFields()) {
    if (equalsIgnoringCase(field.name, "Transfer-Encoding")) {
      hasTransferCoding = true;
      // Only the very last coding across all Transfer-Encoding fields decides: "gzip, chunked" is
      // chunked, "chunked, gzip" is read until close.
      forEachListItem(field.value, [&](std::string_view item) {
        lastCodingIsChunked = equalsIgnoringCase(item, "chunked");
      });
    } else if (equalsIgnoringCase(field.name, "Content-Length")) {
      hasLengthField = true;
    }
  }
  // Transfer-Encoding wins over Content-Length, which is then not parsed at all, even when
  // malformed.
  if (hasTransferCoding) {
    decision.framing = lastCodingIsChunked ? BodyFraming::kChunked : BodyFraming::kUntilClose;
    return decision;
  }
  if (!hasLengthField) {
    decision.framing = BodyFraming::kUntilClose;
    return decision;
  }
  bool have = false;
  std::uint64_t length = 0;
  for (const auto field : response.headerFields()) {
    if (!equalsIgnoringCase(field.name, "Content-Length")) continue;
    std::string_view rest(field.value);
    while (true) {
      auto comma = rest.find(',');
      auto item = trimOWS(rest.substr(0, comma));
      // At most 19 digits fit in uint64 without overflow; "10, 10" is accepted as 10, while "10,
      // 11", differing fields, "", or "+5" fail.
      if (item.empty() || item.size() > 19 || !std::all_of(item.begin(), item.end(), isDigit)) {
        decision.errorCode = kHttpErrorBadContentLength;
        return decision;
      }
      std::uint64_t parsed = 0;
      for (char c : item) parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
      if (parsed > static_cast<std::uint64_t>(INT64_MAX) || (have && parsed != length)) {
        decision.errorCode = kHttpErrorBadContentLength;
        return decision;
      }
      length = parsed;
      have = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // A length of 0 means no body, the same as kNone.
  decision.framing = length == 0 ? BodyFraming::kNone : BodyFraming::kContentLength;
  decision.contentLength = length;
  return decision;
}

bool responseAllowsConnectionReuse(const HttpMessage& response, BodyFraming framing) {
  // A body ended by close leaves nothing to reuse.
  if (framing == BodyFraming::kUntilClose) return false;
  bool close = false;
  bool keepAlive = false;
  for (const auto field : response.headerFields()) {
    if (!equalsIgnoringCase(field.name, "Connection")) continue;
    forEachListItem(field.value, [&](std::string_view item) {
      close = close || equalsIgnoringCase(item, "close");
      keepAlive = keepAlive || equalsIgnoringCase(item, "keep-alive");
    });
  }
  // "close" wins over "keep-alive"; HTTP/1.1 is kept by default, HTTP/1.0 only with keep-alive,
  // any other version never.
  if (close) return false;
  if (response.version() == kHTTPVersion1_1) return true;
  return response.version() == kHTTPVersion1_0 && keepAlive;
}

// ---- body ------------------------------------------------------------------

BodyDecoder::BodyDecoder(BodyFramingDecision decision) : framing_(decision.framing) {
  switch (framing_) {
    case BodyFraming::kNone:
      state_ = State::kDone;
      break;
    case BodyFraming::kContentLength:
      remaining_ = decision.contentLength;
      state_ = remaining_ == 0 ? State::kDone : State::kBody;
      break;
    case BodyFraming::kChunked:
      state_ = State::kChunkSize;
      break;
    case BodyFraming::kUntilClose:
      state_ = State::kBody;
      break;
  }
}

BodyDecoder::Result BodyDecoder::fail(std::size_t consumed, std::int64_t code) {
  state_ = State::kFailed;
  errorCode_ = code;
  return {consumed, Status::kError};
}

// Appends decoded body bytes to out and returns how many input bytes it used; input after the
// body's end is left unconsumed.
BodyDecoder::Result BodyDecoder::decode(std::string_view input, std::string& out) {
  std::size_t pos = 0;
  while (true) {
    switch (state_) {
      case State::kDone:
        return {pos, Status::kComplete};
      case State::kFailed:
        return {pos, Status::kError};
      case State::kBody: {
        std::size_t take = input.size() - pos;
        // With 5 bytes remaining and 8 given, 5 are taken, the state becomes kDone and the result
        // is {5, kComplete}.
        if (framing_ == BodyFraming::kContentLength) take = static_cast<std::size_t>(std::min<std::uint64_t>(take, remaining_));
        out.append(input.substr(pos, take));
        pos += take;
        if (framing_ == BodyFraming::kContentLength) {
          remaining_ -= take;
          if (remaining_ == 0) state_ = State::kDone;
        }
        // Until-close bodies always consume all input and ask for more; only finishAtClose ends
        // them.
        if (state_ != State::kDone) return {pos, Status::kNeedMore};
        break;
      }
      case State::kChunkSize:
      case State::kChunkDataEnd:
      case State::kTrailer: {
        auto newline = input.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
        std::size_t limit = state_ == State::kTrailer ? kMaxTrailerBytes : kMaxChunkLineBytes;
        // The limit is checked before appending, so a line over the limit fails with consumed at
        // its start.
        if (line_.size() + (end - pos) > limit || (state_ == State::kTrailer && trailerBytes_ + (end - pos) > limit)) {
          return fail(pos, kHttpErrorBadChunk);
        }
        line_.append(input.substr(pos, end - pos));
        if (state_ == State::kTrailer) trailerBytes_ += end - pos;
        pos = end;
        if (newline == std::string_view::npos) return {pos, Status::kNeedMore};
        std::string_view line(line_);
        // line_ always ends with LF here, since an unfinished line returned earlier.
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // After chunk data only an empty line (its CRLF) may follow.
        if (state_ == State::kChunkDataEnd) {
          if (!line.empty()) return fail(pos, kHttpErrorBadChunk);
          state_ = State::kChunkSize;
        } else if (state_ == State::kTrailer) {
          // Non-empty trailer lines are read and dropped; they are not added to any message.
          if (line.empty()) state_ = State::kDone;
        } else {
          // chunk-size [; extensions]
          auto sizeText = trimOWS(line.substr(0, line.find(';')));
          if (sizeText.empty()) return fail(pos, kHttpErrorBadChunk);
          std::uint64_t size = 0;
          for (char c : sizeText) {
            int digit = hexValue(c);
            // Checking before each shift keeps size at most INT64_MAX: "7fffffffffffffff" passes,
            // "8000000000000000" fails on its last digit.
            if (digit < 0 || size > (static_cast<std::uint64_t>(INT64_MAX) >> 4)) return fail(pos, kHttpErrorBadChunk);
            size = (size << 4) | static_cast<std::uint64_t>(digit);
          }
          // A zero-size chunk starts the trailer section, which a blank line ends.
          if (size == 0) {
            state_ = State::kTrailer;
          } else {
            remaining_ = size;
            state_ = State::kChunkData;
          }
        }
        line_.clear();
        break;
      }
      case State::kChunkData: {
        // A chunk split across reads keeps its count in remaining_ between calls.
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(input.size() - pos, remaining_));
        out.append(input.substr(pos, take));
        pos += take;
        remaining_ -= take;
        if (remaining_ > 0) return {pos, Status::kNeedMore};
        state_ = State::kChunkDataEnd;
        break;
      }
    }
  }
}

// At peer close an until-close body is complete; a length or chunked body still unfinished, e.g.
// 60 of 100 bytes, fails with kHttpErrorTruncatedBody.
BodyDecoder::Status BodyDecoder::finishAtClose() {
  if (state_ == State::kDone) return Status::kComplete;
  if (state_ == State::kFailed) return Status::kError;
  if (framing_ == BodyFraming::kUntilClose) {
    state_ = State::kDone;
    return Status::kComplete;
  }
  state_ = State::kFailed;
  errorCode_ = kHttpErrorTruncatedBody;
  return Status::kError;
}

}  // namespace platform::net
