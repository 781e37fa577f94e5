#pragma once

// A plain blocking HTTP/1.1 exchange with a test peer on 127.0.0.1
// ("Connection: close"), for the control routes of our stand-ins. The body
// of the reply, or "" when the peer cannot be reached.

#include <string>

namespace courier::testing {

std::string loopbackHttpRequest(int port, const std::string& method, const std::string& pathAndQuery,
                                const std::string& body = {});

// Letters, digits and "-_.~" as they are; every other byte as %XX.
std::string percentEncodeQueryValue(const std::string& text);

}  // namespace courier::testing
