#pragma once

// Proxies on loopback for tests: tinyproxy (HTTP forward proxy and CONNECT,
// optionally with Basic proxy authentication, so it answers 407), squid
// (forwarding and CONNECT, caching nothing; it refuses a tunnel it cannot
// open with its own 503 page), microsocks (SOCKS5, optionally with a
// user and password) and a SOCKS4/4a stand-in of ours
// (tests/fixtures/socks4_proxy.py) that refuses SOCKS5. Each runs in the
// foreground with its files in a temporary folder and stops when the object
// goes.

#include <memory>
#include <string>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

class HttpProxyServer {
 public:
  struct Options {
    std::string user;  // non-empty: Basic proxy authentication required
    std::string password;
  };
  static std::unique_ptr<HttpProxyServer> start(const Options& options, std::string* error = nullptr);
  static std::unique_ptr<HttpProxyServer> start(std::string* error = nullptr) { return start(Options{}, error); }
  ~HttpProxyServer();
  HttpProxyServer(const HttpProxyServer&) = delete;
  HttpProxyServer& operator=(const HttpProxyServer&) = delete;

  int port() const { return port_; }
  std::string log() const;

 private:
  HttpProxyServer() : dir_("courier-tinyproxy") {}
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

class SquidProxyServer {
 public:
  static std::unique_ptr<SquidProxyServer> start(std::string* error = nullptr);
  ~SquidProxyServer();
  SquidProxyServer(const SquidProxyServer&) = delete;
  SquidProxyServer& operator=(const SquidProxyServer&) = delete;

  int port() const { return port_; }
  std::string accessLog() const;

 private:
  SquidProxyServer() : dir_("courier-squid") {}
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

class SocksProxyServer {
 public:
  struct Options {
    std::string user;
    std::string password;
    bool socks4Only = false;  // the stand-in instead of microsocks
  };
  static std::unique_ptr<SocksProxyServer> start(const Options& options, std::string* error = nullptr);
  static std::unique_ptr<SocksProxyServer> start(std::string* error = nullptr) { return start(Options{}, error); }
  ~SocksProxyServer();
  SocksProxyServer(const SocksProxyServer&) = delete;
  SocksProxyServer& operator=(const SocksProxyServer&) = delete;

  int port() const { return port_; }

 private:
  SocksProxyServer() = default;
  static std::unique_ptr<SocksProxyServer> startSocks4(std::string* error);
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

}  // namespace courier::testing
