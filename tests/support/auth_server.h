#pragma once

// The authentication stand-in (tests/fixtures/auth_server.py) on loopback:
// Basic, Digest and NTLM challenges as a server (401) or as a forward proxy
// (407), user "courier", password "s3cret", NTLM domain "DEPOT". Stopped
// when the object goes. Not copyable.

#include <memory>
#include <string>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

class AuthServer {
 public:
  // nullptr (with `error`) when it does not come up.
  static std::unique_ptr<AuthServer> start(std::string* error = nullptr);
  ~AuthServer();
  AuthServer(const AuthServer&) = delete;
  AuthServer& operator=(const AuthServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

 private:
  AuthServer() = default;
  TempDir dir_{"courier-auth"};
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

}  // namespace courier::testing
