/*
 * Drives the client half of a SOCKS handshake as a state machine that only turns bytes into bytes
 * and owns no socket. The constructor queues the first request in outgoing_. The caller sends
 * whatever takeOutgoing returns, feeds the proxy's bytes to consume, and repeats until kDone or
 * kError. SOCKS5 runs a greeting, an optional user/password step, then the connect request;
 * SOCKS4a sends one request and reads one fixed-size reply. received_ holds a partial reply across
 * consume calls, and once a step fails every later consume returns kError.
 */
#include "platform/net/socks_negotiation.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

// Writes the port as two bytes, high byte first: 8080 gives 0x1f, then 0x90.
void appendPort(std::string& out, int port) {
  out += static_cast<char>((port >> 8) & 0xff);
  out += static_cast<char>(port & 0xff);
}

// Strips the brackets of an IPv6 literal such as "[::1]" so inet_pton can parse it and a name is
// sent bare; unbalanced text passes through unchanged.
std::string unbracketed(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

SocksNegotiation::SocksNegotiation(const SocksProxySettings& proxy, std::string targetHost, int targetPort)
    : proxy_(proxy), host_(unbracketed(targetHost)), port_(targetPort) {
  // Any version other than 4 takes the SOCKS5 path below.
  if (proxy_.version == 4) {
    step_ = Step::kReply4;
    outgoing_ += '\x04';
    outgoing_ += '\x01';
    appendPort(outgoing_, port_);
    in_addr v4{};
    // Only an IPv4 literal goes in the address field; anything else, an IPv6 literal included, is
    // sent as a name for the proxy to resolve.
    if (inet_pton(AF_INET, host_.c_str(), &v4) == 1) {
      outgoing_.append(reinterpret_cast<const char*>(&v4), 4);
      outgoing_ += proxy_.user;
      outgoing_ += '\0';
    } else {
      // 0.0.0.x with x != 0 tells a 4a proxy that the name follows.
      outgoing_.append("\0\0\0\x01", 4);
      outgoing_ += proxy_.user;
      outgoing_ += '\0';
      outgoing_ += host_;
      outgoing_ += '\0';
    }
    return;
  }
  step_ = Step::kGreeting;
  // The SOCKS5 name form carries the length in a single byte, so a longer name cannot be encoded;
  // the negotiation then starts already failed, with nothing queued.
  if (host_.size() > 255) {
    fail(kSOCKSErrorBadReply, "The host name is too long for SOCKS5");
    return;
  }
  // User/password (method 2) is offered only when a user is configured, so the greeting reply can
  // pick it.
  if (proxy_.user.empty()) {
    outgoing_.append("\x05\x01\x00", 3);
  } else {
    outgoing_.append("\x05\x02\x00\x02", 4);
  }
}

// Hands over and clears the queued bytes, so each request is returned once.
std::string SocksNegotiation::takeOutgoing() { return std::exchange(outgoing_, std::string()); }

SocksNegotiation::Status SocksNegotiation::fail(std::int64_t code, std::string description) {
  step_ = Step::kFailed;
  error_ = makeStreamError(kSOCKSErrorDomain, code, std::move(description));
  return Status::kError;
}

// Uses the first form that parses: IPv4, then IPv6, else a name with a one-byte length.
void SocksNegotiation::queueConnect() {
  step_ = Step::kConnect;
  outgoing_.append("\x05\x01\x00", 3);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host_.c_str(), &v4) == 1) {
    outgoing_ += '\x01';
    outgoing_.append(reinterpret_cast<const char*>(&v4), 4);
  } else if (inet_pton(AF_INET6, host_.c_str(), &v6) == 1) {
    outgoing_ += '\x04';
    outgoing_.append(reinterpret_cast<const char*>(&v6), 16);
  } else {
    outgoing_ += '\x03';
    outgoing_ += static_cast<char>(host_.size());
    outgoing_ += host_;
  }
  appendPort(outgoing_, port_);
}

SocksNegotiation::Status SocksNegotiation::consume(std::string_view bytes, std::size_t& consumed) {
  // consumed counts only bytes moved into received_; after kDone the rest of `bytes` is tunnel
  // data.
  consumed = 0;
  while (true) {
    if (step_ == Step::kDone) return Status::kDone;
    if (step_ == Step::kFailed) return Status::kError;
    // Each reply has a length known from its first bytes; take only that much
    // so that tunnel bytes after the last reply are left alone.
    std::size_t need = 0;
    switch (step_) {
      case Step::kGreeting:
      case Step::kAuthentication:
        need = 2;
        break;
      case Step::kReply4:
        need = 8;
        break;
      // A connect reply's length depends on its address type at offset 3. IPv4 needs 4 header
      // bytes plus 4 address bytes plus 2 port bytes, which is 10; IPv6 needs 4+16+2, which is 22.
      // A name needs 4 header bytes, 1 length byte, the name and 2 port bytes, so a 9-byte name
      // needs 7+9=16. Until byte 4 arrives, a name reply asks for 5 bytes.
      case Step::kConnect:
        need = 5;
        if (received_.size() >= 4) {
          unsigned char type = static_cast<unsigned char>(received_[3]);
          if (type == 1) need = 10;
          else if (type == 4) need = 22;
          else if (type == 3 && received_.size() >= 5) need = 7 + static_cast<unsigned char>(received_[4]);
          else if (type != 3) return fail(kSOCKSErrorBadReply, "The SOCKS proxy sent an unknown address type");
        }
        break;
      default:
        break;
    }
    if (received_.size() < need) {
      // Takes no more than the current need; when the input is used up, the partial reply stays in
      // received_ for the next call.
      std::size_t take = std::min(need - received_.size(), bytes.size() - consumed);
      if (take == 0) return Status::kNeedMore;
      received_.append(bytes.substr(consumed, take));
      consumed += take;
      continue;  // the needed length may grow once more bytes are known
    }
    // A whole reply is present; received_ is emptied for the next step.
    std::string reply = std::exchange(received_, std::string());
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(reply[i]); };
    switch (step_) {
      case Step::kGreeting:
        if (byte(0) != 5) return fail(kSOCKSErrorBadReply, "The proxy does not speak SOCKS5");
        if (byte(1) == 0x00) {
          queueConnect();
        } else if (byte(1) == 0x02 && !proxy_.user.empty()) {
          if (proxy_.user.size() > 255 || proxy_.password.size() > 255) {
            return fail(kSOCKSErrorAuthenticationFailed, "SOCKS user name or password too long");
          }
          step_ = Step::kAuthentication;
          outgoing_ += '\x01';
          outgoing_ += static_cast<char>(proxy_.user.size());
          outgoing_ += proxy_.user;
          outgoing_ += static_cast<char>(proxy_.password.size());
          outgoing_ += proxy_.password;
        } else {
          return fail(kSOCKSErrorNoAcceptableMethod, "The SOCKS proxy accepts none of the offered methods");
        }
        // Returns so the caller can send the newly queued request before feeding more proxy bytes.
        return Status::kNeedMore;
      case Step::kAuthentication:
        // Only the status byte is checked; zero means the credentials were accepted.
        if (byte(1) != 0) return fail(kSOCKSErrorAuthenticationFailed, "The SOCKS proxy refused the credentials");
        queueConnect();
        return Status::kNeedMore;
      case Step::kConnect:
        if (byte(0) != 5) return fail(kSOCKSErrorBadReply, "The proxy does not speak SOCKS5");
        // The proxy's reply code becomes the error code itself, matching codes 1 to 8 of the SOCKS
        // domain.
        if (byte(1) != 0) {
          return fail(byte(1), "The SOCKS proxy could not connect to the host (reply " + std::to_string(byte(1)) + ")");
        }
        step_ = Step::kDone;
        return Status::kDone;
      case Step::kReply4:
        if (byte(0) != 0) return fail(kSOCKSErrorBadReply, "The proxy does not speak SOCKS4");
        // 0x5a is the SOCKS4 "granted" code; any other value is a refusal.
        if (byte(1) != 0x5a) return fail(kSOCKSErrorRequestRejected, "The SOCKS4 proxy rejected the request");
        step_ = Step::kDone;
        return Status::kDone;
      default:
        return Status::kError;
    }
  }
}

}  // namespace platform::net
