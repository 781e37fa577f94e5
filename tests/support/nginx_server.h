#pragma once

// nginx on loopback for tests: one plain HTTP listener and any number of
// HTTPS listeners (each with its own certificate), a document root, gzip,
// Range (static files), keep-alive, an access log that shows which
// connection served each request, and whatever locations the test adds.
// Runs as one process in the foreground (no daemon, no worker switch), with
// every file in a temporary folder. Stopped when the object goes.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

struct NginxTLSListener {
  std::string name;             // how the test asks for its port
  std::string certificatePath;  // PEM chain
  std::string keyPath;
  // When set, client certificates signed by this CA are asked for and
  // required ("ssl_verify_client on").
  std::string clientCAPath;
};

struct NginxOptions {
  std::vector<NginxTLSListener> tlsListeners;
  // Extra directives inside every server block: "location /x { return 302 /y; }".
  std::string serverDirectives;
  // Longer than a client's default idle time (the engine keeps a socket 60 s
  // without a Keep-Alive header), so a long test run never meets a socket
  // the server has already dropped unless a test asks for it.
  int keepaliveTimeoutSeconds = 75;
  int keepaliveRequests = 10000;
  // user -> password for locations that say `auth_basic "..."; auth_basic_user_file <htpasswd>;`
  // (the text "<htpasswd>" in serverDirectives is replaced by the file's path).
  std::map<std::string, std::string> basicAuthUsers;
};

class NginxServer {
 public:
  // nullptr with `error` when nginx cannot be started.
  static std::unique_ptr<NginxServer> start(const NginxOptions& options = {}, std::string* error = nullptr);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int httpPort() const { return httpPort_; }
  int tlsPort(const std::string& name) const;
  // "http://127.0.0.1:<port><path>" / "https://localhost:<port><path>".
  std::string httpURL(const std::string& path) const;
  std::string httpsURL(const std::string& listener, const std::string& path, const std::string& host = "localhost") const;

  // Files served: documentRoot() + "/name".
  std::string documentRoot() const { return dir_.file("html"); }
  std::string writeDocument(const std::string& name, const std::string& contents) const;

  // Access log lines so far, each "<connection> <connection_requests>
  // <status> <request line> <bytes sent>"; see connectionOfRequest().
  std::vector<std::string> accessLog() const;
  // The connection serial numbers of the logged requests, in order.
  std::vector<long> loggedConnections() const;
  // nginx logs a request after answering it: waits (real time) until at
  // least `count` lines are there, then returns loggedConnections().
  std::vector<long> waitForLoggedConnections(std::size_t count, double seconds = 30.0) const;

 private:
  NginxServer() : dir_("courier-nginx") {}
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int httpPort_ = 0;
  std::map<std::string, int> tlsPorts_;
};

}  // namespace courier::testing
