/*
 * Parses URL references into an immutable Url, resolves relative references, and escapes or
 * unescapes percent-encoded text. parse() first asks uriparser whether the whole text is a valid
 * reference. It then splits that same text into scheme, authority, path, query and fragment
 * itself, so each component keeps the escapes it was written with. resolve() merges base and
 * reference inside uriparser, turns the result back into text and passes it through parse(), so
 * resolved URLs are split by the same rules.
 */
#include "platform/base/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <memory>

#include "platform/base/strings.h"

namespace platform::base {
namespace {

// uriparser validates against the RFC 3986 grammar and resolves references;
// the components are then read from the text itself by the grammar's
// splitting rule (RFC 3986 appendix B), which keeps their escapes intact.
struct ParsedUri {
  UriUriA uri{};
  bool valid = false;
  // Members are freed only when valid is set, that is after a successful parse or, in resolve(),
  // after a successful merge; a failed parse leaves nothing to free.
  ~ParsedUri() {
    if (valid) uriFreeUriMembersA(&uri);
  }
};

bool parseWithUriparser(std::string_view text, ParsedUri& out) {
  const char* errorPos = nullptr;
  out.valid = uriParseSingleUriExA(&out.uri, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
  return out.valid;
}

// Renders a uriparser structure back to text in two calls. The first measures the characters
// needed; the second writes them into a buffer one larger for the terminating NUL. The code takes
// written as counting that NUL and trims it: for a ten-character result the buffer is 11, written
// is 11 and the string is cut to 10.
std::optional<std::string> uriText(const UriUriA& uri) {
  int required = 0;
  if (uriToStringCharsRequiredA(&uri, &required) != URI_SUCCESS) return std::nullopt;
  std::string text(static_cast<std::size_t>(required) + 1, '\0');
  int written = 0;
  if (uriToStringA(text.data(), &uri, required + 1, &written) != URI_SUCCESS) return std::nullopt;
  text.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));
  return text;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Bytes 0x00 to 0x20 cover the controls and space, and 0x7F upward covers DEL and every non-ASCII
// byte. The switch adds the printable characters that may never appear raw. '%' is among them, so
// escaping already escaped text escapes its escapes again ("%20" becomes "%2520").
bool neverLegalInUrl(std::uint8_t b) {
  if (b <= 0x20 || b >= 0x7f) return true;
  switch (b) {
    case '"':
    case '%':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  ParsedUri parsed;
  if (!parseWithUriparser(text, parsed)) return std::nullopt;

  Url url;
  url.text_ = std::string(text);
  std::string_view rest = text;

  // scheme ":" — a scheme is present when ':' comes before any of "/?#".
  const std::size_t schemeEnd = rest.find_first_of(":/?#");
  // A ':' separates a scheme only when it is the first of ":/?#" and not at position 0. In
  // "mailto:x" the scheme is "mailto"; in "a/b:c" the '/' comes first, so there is no scheme and
  // the whole text is path.
  if (schemeEnd != std::string_view::npos && schemeEnd > 0 && rest[schemeEnd] == ':') {
    url.scheme_ = asciiToLower(rest.substr(0, schemeEnd));
    rest.remove_prefix(schemeEnd + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    // The last '@' ends the user information, and the first ':' inside it splits user from
    // password; with no ':' the password stays empty.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      const std::size_t colon = userInfo.find(':');
      url.user_ = std::string(userInfo.substr(0, colon));
      if (colon != std::string_view::npos) url.password_ = std::string(userInfo.substr(colon + 1));
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed IP literal is stored without its brackets, and a port is read only right after
    // ']'; hostAndPortText() puts the brackets back when the host holds a ':'.
    if (authority.starts_with("[")) {
      const std::size_t close = authority.find(']');
      host = authority.substr(1, close - 1);
      if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    url.host_ = asciiToLower(host);
    if (!port.empty()) {
      const auto number = parseInteger(port);
      // Even after uriparser accepted the text, "h:70000" fails the whole parse here; an empty
      // port as in "h:/" leaves port_ unset.
      if (!number || *number < 0 || *number > 65535) return std::nullopt;
      url.port_ = static_cast<std::uint16_t>(*number);
    }
  }
  const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
  url.path_ = std::string(rest.substr(0, pathEnd));
  rest.remove_prefix(pathEnd);
  // hasQuery_ records the '?' itself, so "/p?" has an empty query while "/p" has none; the
  // fragment works the same way.
  if (rest.starts_with("?")) {
    const std::size_t queryEnd = std::min(rest.find('#'), rest.size());
    url.hasQuery_ = true;
    url.query_ = std::string(rest.substr(1, queryEnd - 1));
    rest.remove_prefix(queryEnd);
  }
  if (rest.starts_with("#")) {
    url.hasFragment_ = true;
    url.fragment_ = std::string(rest.substr(1));
  }
  return url;
}

std::optional<Url> Url::resolve(std::string_view reference, const Url& base) {
  if (!base.isAbsolute()) return std::nullopt;
  ParsedUri baseUri;
  ParsedUri relative;
  if (!parseWithUriparser(base.text_, baseUri) || !parseWithUriparser(reference, relative)) return std::nullopt;
  ParsedUri resolved;
  if (uriAddBaseUriExA(&resolved.uri, &relative.uri, &baseUri.uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
    return std::nullopt;
  }
  resolved.valid = true;
  const auto text = uriText(resolved.uri);
  if (!text) return std::nullopt;
  // The merged text goes through parse() again, which also reapplies the port range check.
  return parse(*text);
}

Url Url::fileUrl(std::string_view absolutePath) {
  std::string text = "file://" + percentEscape(absolutePath, "?#[];");
  if (auto url = parse(text)) return *std::move(url);
  Url fallback;
  fallback.text_ = "file:///";
  fallback.scheme_ = "file";
  fallback.path_ = "/";
  return fallback;
}

bool Url::isFileUrl() const { return scheme_ == "file"; }

std::string Url::filePath() const { return percentUnescapeBytes(path_).value_or(path_); }

std::string Url::lastPathComponent() const {
  // Trailing slashes are dropped first, but a lone slash stays: "/a/b/" gives "b", while "/" and
  // an empty path give "". A segment whose escapes do not decode to UTF-8 comes back still
  // escaped.
  std::string_view path = path_;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return {};
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return percentUnescape(last).value_or(std::string(last));
}

std::string Url::pathAndQuery() const {
  std::string out = path_.empty() ? "/" : path_;
  if (hasQuery_) out += "?" + query_;
  return out;
}

std::string Url::hostAndPortText() const {
  std::string out = scheme_ + "://";
  out += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

// ---- percent-escaping ------------------------------------------------------------

std::string percentEscapeBytes(std::span<const std::uint8_t> bytes, std::string_view alsoEscape) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (neverLegalInUrl(b) || alsoEscape.find(static_cast<char>(b)) != std::string_view::npos) {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string percentEscape(std::string_view utf8, std::string_view alsoEscape) {
  return percentEscapeBytes({reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()}, alsoEscape);
}

std::string escapeUrlKeepingEscapes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t from = 0;
  while (from < utf8.size()) {
    std::size_t percent = utf8.find('%', from);
    if (percent == std::string_view::npos) percent = utf8.size();
    out += percentEscape(utf8.substr(from, percent - from));
    if (percent == utf8.size()) break;
    // A '%' followed by two hex digits is copied as it stands; any other '%' becomes %25. For
    // "a%2Fb%zz c" the result is "a%2Fb%25zz%20c".
    const bool escape = percent + 2 < utf8.size() && isHex(utf8[percent + 1]) && isHex(utf8[percent + 2]);
    out += escape ? utf8.substr(percent, 3) : std::string_view("%25");
    from = percent + (escape ? 3 : 1);
  }
  return out;
}

std::optional<std::string> percentUnescapeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' with fewer than two characters after it, as at the end of "ab%4", or followed by a
    // non-hex character, fails the whole decode.
    if (i + 2 >= text.size()) return std::nullopt;
    if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

std::optional<std::string> percentUnescape(std::string_view text) {
  auto bytes = percentUnescapeBytes(text);
  // A lone "%C3" decodes to a byte that is not valid UTF-8 by itself, so here it gives nullopt,
  // while percentUnescapeBytes() returns the byte.
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace platform::base
