// Reading a web page's bytes as text. The character set comes from a byte
// order mark, else the response's Content-Type charset, else the page's own
// <meta charset> or http-equiv declaration, else UTF-8. A page in a charset
// the platform's text conversion does not know is read as UTF-8; bytes that
// are not valid in the chosen charset become U+FFFD, and the rest of the
// page reads as it should. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

struct WebPageText {
  std::string html;     // UTF-8
  std::string charset;  // the IANA name the page was read in, lower case
};

WebPageText decodeWebPage(std::string_view bytes, std::string_view headerCharset);

// The charset a page declares in <meta> within its first bytes; empty when
// it declares none.
std::string declaredMetaCharset(std::string_view bytes);

}  // namespace platform::ui
