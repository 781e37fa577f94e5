#pragma once

// Credentials as the engine keeps them: a credentials dictionary (user name,
// password and, for NTLM, the account domain under the platform's keys),
// shared by pointer so that a store can find "these very credentials" again,
// and the session records of the process-wide server and proxy stores.
// Plain values: guard them as their owner says.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/net/authentication.h"

namespace courier::http {

// Never null where a function returns one; nullptr means "none".
using NKCredentials = std::shared_ptr<const platform::base::Dictionary>;

NKCredentials makeNKCredentials(const std::string& user, const std::string& password,
                                const std::optional<std::string>& domain = std::nullopt);

// The URL's port, or its scheme's default (443 for https, else 80): the
// port credentials and dialogs compare.
int nkEffectivePort(const platform::base::Url& url);

// One remembered server or proxy credential.
struct NKSessionCredentialsRecord {
  NKCredentials credentials;
  std::string authenticationScheme;
  // The challenge's authentication object; null for Basic credentials that
  // were sent before any challenge.
  std::shared_ptr<platform::net::Authentication> authentication;
  // Server records.
  std::optional<platform::base::Url> url;
  std::optional<std::string> authenticationRealm;  // only when there was one
  // Proxy records.
  std::string host;
  int port = 0;
};

}  // namespace courier::http
