/*
 * Splits authentication challenge header values into AuthChallenge records. parseInto walks one
 * value with a Reader cursor: it skips blanks and commas, reads a scheme token, then ends the
 * challenge at a comma or the end, takes a token68, or gathers name=value parameters until it
 * meets a token with no "=" after it, which it rewinds to and reads as the next scheme. Each pass
 * of every loop moves the cursor forward or returns, so any input ends. The vector overload
 * appends each value's challenges to one list in order.
 */
#include "platform/net/auth_challenge.h"

#include <cctype>

#include "platform/net/http_message.h"

namespace platform::net {
namespace {

// The token68 alphabet; "=" is left out here because token68() only accepts it as trailing
// padding.
bool isToken68Char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '+' || c == '/';
}

// Lower-cases byte by byte; the unsigned char cast keeps bytes above 127 out of tolower's
// undefined range.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }
  // Yields '\0' at the end, so callers can compare against '=', ',' or '"' without checking atEnd
  // first.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  void advance() { ++pos_; }

  void skipSpaces() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  void skipSpacesAndCommas() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ',')) ++pos_;
  }
  std::string_view token() {
    size_t start = pos_;
    while (!atEnd() && isHttpTokenChar(peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // A quoted string with backslash escapes; an unterminated one runs to
  // the end.
  std::string quoted() {
    std::string out;
    // Callers only call this with the cursor on the opening quote; a backslash as the last byte is
    // kept as itself.
    ++pos_;  // opening quote
    while (!atEnd()) {
      char c = text_[pos_++];
      if (c == '"') break;
      if (c == '\\' && !atEnd()) c = text_[pos_++];
      out.push_back(c);
    }
    return out;
  }
  // A token68 at the current position when the challenge carries one:
  // token68 characters, optional "=" padding, then the end or a comma.
  std::optional<std::string> token68() {
    size_t start = pos_;
    size_t p = pos_;
    while (p < text_.size() && isToken68Char(text_[p])) ++p;
    if (p == start) return std::nullopt;
    while (p < text_.size() && text_[p] == '=') ++p;
    size_t end = p;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    // The cursor moves only on success, so on failure the parameter loop starts right after the
    // scheme; "Digest realm=x" fails here because 'x' follows the "=".
    if (p < text_.size() && text_[p] != ',') return std::nullopt;
    pos_ = p;
    return std::string(text_.substr(start, end - start));
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void parseInto(std::string_view text, std::vector<AuthChallenge>& out) {
  Reader reader(text);
  while (true) {
    reader.skipSpacesAndCommas();
    if (reader.atEnd()) return;
    std::string_view scheme = reader.token();
    if (scheme.empty()) {
      reader.advance();  // a stray character: skip it and look for the next scheme
      continue;
    }
    AuthChallenge challenge;
    challenge.scheme = std::string(scheme);
    reader.skipSpaces();
    // A bare scheme, as in "Basic, Digest ...", becomes a challenge with no token68 and no
    // parameters.
    if (reader.atEnd() || reader.peek() == ',') {
      out.push_back(std::move(challenge));
      continue;
    }
    if (auto t68 = reader.token68()) {
      challenge.token68 = std::move(*t68);
      out.push_back(std::move(challenge));
      continue;
    }
    // Parameters until the end or until a token that is not followed by "="
    // (the next challenge's scheme).
    while (true) {
      reader.skipSpacesAndCommas();
      if (reader.atEnd()) break;
      size_t start = reader.pos();
      std::string_view name = reader.token();
      if (name.empty()) {
        reader.advance();
        continue;
      }
      reader.skipSpaces();
      if (reader.peek() != '=') {
        // In "Digest realm=x, Basic realm=y", "Basic" has no "=" after it, so the cursor goes back
        // to its start and the outer loop reads it as a scheme.
        reader.seek(start);
        break;
      }
      reader.advance();
      reader.skipSpaces();
      std::string value;
      if (reader.peek() == '"') {
        value = reader.quoted();
      } else {
        size_t valueStart = reader.pos();
        // An unquoted value ends at a comma or blank, so in "a=b c" the "c" is read as the next
        // scheme.
        while (!reader.atEnd() && reader.peek() != ',' && reader.peek() != ' ' && reader.peek() != '\t')
          reader.advance();
        value = std::string(text.substr(valueStart, reader.pos() - valueStart));
      }
      challenge.params.emplace_back(lower(name), std::move(value));
    }
    out.push_back(std::move(challenge));
  }
}

}  // namespace

// Linear scan; with repeated names the first one wins.
std::optional<std::string> AuthChallenge::param(std::string_view lowerCaseName) const {
  for (const auto& [name, value] : params) {
    if (name == lowerCaseName) return value;
  }
  return std::nullopt;
}

std::vector<AuthChallenge> parseAuthChallenges(std::string_view headerValue) {
  std::vector<AuthChallenge> out;
  parseInto(headerValue, out);
  return out;
}

std::vector<AuthChallenge> parseAuthChallenges(const std::vector<std::string>& headerValues) {
  std::vector<AuthChallenge> out;
  for (const auto& value : headerValues) parseInto(value, out);
  return out;
}

}  // namespace platform::net
