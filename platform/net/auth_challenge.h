#pragma once

// Reading "WWW-Authenticate" and "Proxy-Authenticate" values: one value may
// hold several challenges, each a scheme followed by a token68 or by
// name=value parameters. Pure functions: any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

struct AuthChallenge {
  std::string scheme;  // as sent
  std::string token68;  // NTLM's base64 message, when there is one
  // Names lower-cased, values unquoted, in order.
  std::vector<std::pair<std::string, std::string>> params;

  // The value of a parameter (name in lower case); nullopt when absent.
  std::optional<std::string> param(std::string_view lowerCaseName) const;
};

// Every challenge of the values, in order. Malformed pieces are skipped; a
// value never makes this fail or loop.
std::vector<AuthChallenge> parseAuthChallenges(const std::vector<std::string>& headerValues);
std::vector<AuthChallenge> parseAuthChallenges(std::string_view headerValue);

}  // namespace platform::net
