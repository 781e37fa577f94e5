#pragma once

// apache2 on loopback for tests: one HTTP listener, a document root, and
// locations protected by Digest authentication (mod_auth_digest) with the
// users the test gives. Runs in the foreground (-X: one process) with every
// file in a temporary folder; stopped when the object goes.

#include <map>
#include <memory>
#include <string>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

struct ApacheOptions {
  // Every path under /digest/ needs Digest credentials of this realm.
  std::string digestRealm = "apache-digest";
  std::map<std::string, std::string> digestUsers;  // user -> password
};

class ApacheServer {
 public:
  static std::unique_ptr<ApacheServer> start(const ApacheOptions& options, std::string* error = nullptr);
  ~ApacheServer();
  ApacheServer(const ApacheServer&) = delete;
  ApacheServer& operator=(const ApacheServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"
  std::string writeDocument(const std::string& name, const std::string& contents) const;
  std::string accessLog() const;

 private:
  ApacheServer() : dir_("courier-apache") {}
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

}  // namespace courier::testing
