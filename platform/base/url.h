#pragma once

// URLs: parsing, relative resolution (RFC 3986), percent-escaping, file URLs.
// Url is an immutable value: any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::base {

class Url {
 public:
  // Parses an absolute or relative URL reference. Text that is not a valid
  // reference (spaces, raw non-ASCII, bad escapes in the host...) gives nullopt.
  static std::optional<Url> parse(std::string_view text);

  // Resolves `reference` against `base` (RFC 3986 section 5). nullopt when
  // the reference is not valid or the base is not absolute.
  static std::optional<Url> resolve(std::string_view reference, const Url& base);
  std::optional<Url> resolve(std::string_view reference) const { return resolve(reference, *this); }

  // "file://" URL of an absolute filesystem path; path characters are escaped.
  static Url fileUrl(std::string_view absolutePath);

  // The text as parsed (or as produced by resolution), escapes kept.
  const std::string& absoluteString() const { return text_; }
  std::string description() const { return text_; }

  bool isAbsolute() const { return !scheme_.empty(); }
  bool isFileUrl() const;

  // Components. Scheme and host are lower-cased; user, password, path,
  // query and fragment stay escaped as in the text (use percentUnescape to
  // read them). A component that is absent is empty (port: nullopt).
  const std::string& scheme() const { return scheme_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }
  bool hasQuery() const { return hasQuery_; }
  bool hasFragment() const { return hasFragment_; }

  // The unescaped path (for file URLs: the filesystem path).
  std::string filePath() const;
  // The last path segment, unescaped ("" for "/" or no path).
  std::string lastPathComponent() const;
  // Path plus "?query" when there is one ("/" when the path is empty): what an
  // HTTP request line carries.
  std::string pathAndQuery() const;
  // scheme://host[:port] with the port only when the URL names one.
  std::string hostAndPortText() const;

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::string scheme_, user_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  bool hasQuery_ = false;
  bool hasFragment_ = false;
};

// ---- percent-escaping ------------------------------------------------------

// Escapes, as %XX with upper-case hex, every byte that may never stand in a
// URL (controls, space, non-ASCII bytes, and " % < > \ ^ ` { | }) plus every
// byte listed in `alsoEscape`. Reserved characters (":/?#[]@!$&'()*+,;=") and
// "-._~" stay unless listed.
std::string percentEscapeBytes(std::span<const std::uint8_t> bytes, std::string_view alsoEscape = {});
std::string percentEscape(std::string_view utf8, std::string_view alsoEscape = {});

// The whole-string form for a URL built by concatenation: spaces and non-ASCII
// escaped, "?", "&", "=", "/" and the other reserved characters kept.
inline std::string escapeUrlString(std::string_view utf8) { return percentEscape(utf8); }

// A typed or served address made fit to parse, as a browser does it: what
// may never stand in a URL is escaped (spaces, non-ASCII as UTF-8 bytes), an
// escape already there ("%" and two hex digits) stays, a lone "%" becomes %25.
std::string escapeUrlKeepingEscapes(std::string_view utf8);

// Characters a form field or query value escapes besides the never-legal
// ones: everything but letters, digits and "-._" (so a space is %20, "~" %7E).
inline constexpr std::string_view kFormValueEscapes = ":/?#[]@!$&'()*+,;=~";

// The per-component form: every byte except letters, digits and "-._".
inline std::string escapeUrlComponent(std::string_view utf8) {
  return percentEscape(utf8, kFormValueEscapes);
}

// Decodes every %XX; nullopt for a bad escape or when the result is not
// valid UTF-8. "+" stays "+".
std::optional<std::string> percentUnescape(std::string_view text);
// The same giving raw bytes (no UTF-8 check).
std::optional<std::string> percentUnescapeBytes(std::string_view text);

}  // namespace platform::base
