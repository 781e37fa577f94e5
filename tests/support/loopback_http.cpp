/*
 * Gives tests a blocking HTTP/1.1 call to a loopback peer: one connection per call, the whole
 * request sent, the reply read until the peer closes, and the part after the headers returned.
 * Also percent-encodes values for query strings.
 */
#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace courier::testing {

std::string loopbackHttpRequest(int port, const std::string& method, const std::string& pathAndQuery,
                                const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Every failure path (no socket, no connection, no header/body separator) ends in "".
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Content-Length goes out even for an empty body ("Content-Length: 0"), so the peer never
    // waits for more.
    const std::string request = method + " " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      // MSG_NOSIGNAL turns a peer that closed early into an error return instead of a SIGPIPE that
      // would end the test process.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto bodyStart = response.find("\r\n\r\n");
  // Example: "HTTP/1.1 200 OK\r\nX: y\r\n\r\nok" yields "ok".
  return bodyStart == std::string::npos ? std::string() : response.substr(bodyStart + 4);
}

std::string percentEncodeQueryValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The byte is unsigned, so high bytes encode too: UTF-8 "é" (0xC3 0xA9) becomes "%C3%A9", a
      // space "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace courier::testing
