#pragma once

// The text of the cookie store's file: a magic line, then one lasting cookie
// a line, its fields separated by tabs (name, value, domain, path, expiry in
// whole seconds since 1970, then flags: "s" secure, "h" HTTP only, "o" host
// only). The file is outside input once on disk: each line is held to the
// rules of a "Set-Cookie" line (Cookie::fromStoredFields), and lines that
// break them are skipped. Pure functions: any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/cookie.h"

namespace platform::net {

// The file text for `cookies` (session cookies among them are left out).
std::string cookieFileText(const std::vector<Cookie>& cookies);
// The cookies of a file text, in file order; empty for a text without the
// magic line. Expired ones are the store's business.
std::vector<Cookie> cookiesFromFileText(std::string_view text);

}  // namespace platform::net
