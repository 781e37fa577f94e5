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
  // <status> <request line> <bytes sent>", without the marks' own requests.
  std::vector<std::string> accessLog() const;

  // A request a client has read the answer to may still be unlogged, so a
  // test that takes the log's length as its starting point can count the
  // test before it. These settle the log first: they send a request of
  // their own and wait for its line, which this one-process nginx writes
  // after the line of every answer it sent before. logMark() is where the
  // log stands then; logSince(mark) the lines after `mark` (an index into
  // accessLog()) once every answer sent so far is logged.
  std::size_t logMark() const;
  std::vector<std::string> logSince(std::size_t mark) const;
  // The connection serial numbers of logSince(mark).
  std::vector<long> connectionsSince(std::size_t mark) const;
  static long connectionOf(const std::string& line);

 private:
  NginxServer() : dir_("courier-nginx") {}
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  // Raw log lines, the marks' included.
  std::vector<std::string> rawLog() const;
  // Sends a mark and waits for its line; the number of accessLog() lines before it.
  std::size_t settle() const;

  int httpPort_ = 0;
  std::map<std::string, int> tlsPorts_;
};

}  // namespace courier::testing
