#include "platform/net/response_parser.h"

#include <algorithm>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

// Chunk-size lines and trailers are short in practice; a peer that sends
// kilobytes of chunk extensions is either broken or hostile.
constexpr std::size_t kMaxChunkLineBytes = 4096;
constexpr std::size_t kMaxTrailerBytes = 16 * 1024;
// Blank lines tolerated before a status line (some servers send a stray CRLF
// after a body).
constexpr int kMaxLeadingBlankLines = 4;

std::string_view trimOWS(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses "HTTP/x.y SP 3DIGIT [SP reason]".
bool parseStatusLine(std::string_view line, std::string& version, int& code) {
  if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return false;
  if (!isDigit(line[5]) || line[6] != '.' || !isDigit(line[7]) || line[8] != ' ') return false;
  if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11])) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  if (line[9] == '0') return false;
  for (char c : line) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  version = std::string(line.substr(0, 8));
  code = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Splits a comma-separated field value into trimmed, lower-cased items.
std::vector<std::string> listItems(std::string_view value) {
  std::vector<std::string> items;
  while (true) {
    auto comma = value.find(',');
    auto item = trimOWS(value.substr(0, comma));
    if (!item.empty()) items.push_back(lowered(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

}  // namespace

// ---- head ------------------------------------------------------------------

ResponseHeadParser::ResponseHeadParser(std::size_t maxHeadBytes) : maxHeadBytes_(maxHeadBytes) {}

void ResponseHeadParser::reset() {
  headBytes_ = 0;
  line_.clear();
  fields_.clear();
  sawStatusLine_ = false;
  failed_ = false;
  errorCode_ = 0;
  limitDescription_.clear();
}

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
    if (headBytes_ + piece > maxHeadBytes_) {
      failed_ = true;
      errorCode_ = kHttpErrorHeaderTooLarge;
      limitDescription_ = "The response head is larger than " + std::to_string(maxHeadBytes_) + " bytes";
      result.consumed = pos;
      result.status = Status::kError;
      return result;
    }
    headBytes_ += piece;
    line_.append(bytes.substr(pos, piece));
    pos = end;
    if (newline == std::string_view::npos) break;
    std::string_view line(line_);
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() && sawStatusLine_) {
      line_.clear();
      if (response.fields_.empty()) {
        // Every field passed the checks addHeaderFieldValue makes: moved,
        // not copied.
        response.fields_ = std::move(fields_);
        fields_ = {};
      } else {
        for (auto& field : fields_) response.addHeaderFieldValue(field.name, field.value);
        fields_.clear();
      }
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
    response.setResponseStatus(std::string(line), std::move(version), code);
    sawStatusLine_ = true;
    return true;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // Obsolete line folding: the continuation joins the previous value.
    if (fields_.empty()) {
      errorCode_ = kHttpErrorBadHeaderLine;
      return false;
    }
    auto folded = trimOWS(line);
    if (folded.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      errorCode_ = kHttpErrorBadHeaderLine;
      return false;
    }
    auto& value = fields_.back().value;
    if (!value.empty() && !folded.empty()) value += ' ';
    value.append(folded);
    return true;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    errorCode_ = kHttpErrorBadHeaderLine;
    return false;
  }
  auto name = line.substr(0, colon);
  auto value = trimOWS(line.substr(colon + 1));
  if (fields_.size() >= kMaxResponseHeaderFields) {
    errorCode_ = kHttpErrorHeaderTooLarge;
    limitDescription_ = "The response head has more than " + std::to_string(kMaxResponseHeaderFields) + " header fields";
    return false;
  }
  if (!isHttpToken(name) || value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
    errorCode_ = kHttpErrorBadHeaderLine;
    return false;
  }
  if (fields_.empty()) fields_.reserve(16);  // most heads have fewer
  fields_.push_back({std::string(name), std::string(value)});
  return true;
}

// ---- framing ---------------------------------------------------------------

BodyFramingDecision decideBodyFraming(const HttpMessage& response, std::string_view requestMethod) {
  BodyFramingDecision decision;
  int code = response.responseStatusCode();
  if (equalsIgnoringCase(requestMethod, "HEAD") || (code >= 100 && code < 200) || code == 204 || code == 304) {
    decision.framing = BodyFraming::kNone;
    return decision;
  }
  auto transferCodings = response.headerFieldValues("Transfer-Encoding");
  if (!transferCodings.empty()) {
    std::vector<std::string> codings;
    for (const auto& value : transferCodings) {
      auto items = listItems(value);
      codings.insert(codings.end(), items.begin(), items.end());
    }
    decision.framing = (!codings.empty() && codings.back() == "chunked") ? BodyFraming::kChunked
                                                                         : BodyFraming::kUntilClose;
    return decision;
  }
  auto lengths = response.headerFieldValues("Content-Length");
  if (lengths.empty()) {
    decision.framing = BodyFraming::kUntilClose;
    return decision;
  }
  bool have = false;
  std::uint64_t length = 0;
  for (const auto& value : lengths) {
    std::string_view rest(value);
    while (true) {
      auto comma = rest.find(',');
      auto item = trimOWS(rest.substr(0, comma));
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
  decision.framing = length == 0 ? BodyFraming::kNone : BodyFraming::kContentLength;
  decision.contentLength = length;
  return decision;
}

bool responseAllowsConnectionReuse(const HttpMessage& response, BodyFraming framing) {
  if (framing == BodyFraming::kUntilClose) return false;
  auto connection = response.headerFieldValue("Connection");
  auto items = connection ? listItems(*connection) : std::vector<std::string>{};
  auto has = [&](std::string_view token) { return std::find(items.begin(), items.end(), token) != items.end(); };
  if (has("close")) return false;
  if (response.version() == kHTTPVersion1_1) return true;
  return response.version() == kHTTPVersion1_0 && has("keep-alive");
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
        if (framing_ == BodyFraming::kContentLength) take = static_cast<std::size_t>(std::min<std::uint64_t>(take, remaining_));
        out.append(input.substr(pos, take));
        pos += take;
        if (framing_ == BodyFraming::kContentLength) {
          remaining_ -= take;
          if (remaining_ == 0) state_ = State::kDone;
        }
        if (state_ != State::kDone) return {pos, Status::kNeedMore};
        break;
      }
      case State::kChunkSize:
      case State::kChunkDataEnd:
      case State::kTrailer: {
        auto newline = input.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
        std::size_t limit = state_ == State::kTrailer ? kMaxTrailerBytes : kMaxChunkLineBytes;
        if (line_.size() + (end - pos) > limit || (state_ == State::kTrailer && trailerBytes_ + (end - pos) > limit)) {
          return fail(pos, kHttpErrorBadChunk);
        }
        line_.append(input.substr(pos, end - pos));
        if (state_ == State::kTrailer) trailerBytes_ += end - pos;
        pos = end;
        if (newline == std::string_view::npos) return {pos, Status::kNeedMore};
        std::string_view line(line_);
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (state_ == State::kChunkDataEnd) {
          if (!line.empty()) return fail(pos, kHttpErrorBadChunk);
          state_ = State::kChunkSize;
        } else if (state_ == State::kTrailer) {
          if (line.empty()) state_ = State::kDone;
        } else {
          // chunk-size [; extensions]
          auto sizeText = trimOWS(line.substr(0, line.find(';')));
          if (sizeText.empty()) return fail(pos, kHttpErrorBadChunk);
          std::uint64_t size = 0;
          for (char c : sizeText) {
            int digit = hexValue(c);
            if (digit < 0 || size > (static_cast<std::uint64_t>(INT64_MAX) >> 4)) return fail(pos, kHttpErrorBadChunk);
            size = (size << 4) | static_cast<std::uint64_t>(digit);
          }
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
