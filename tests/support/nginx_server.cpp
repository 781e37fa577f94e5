/*
 * Starts nginx as one foreground process from a configuration generated into the server's
 * temporary folder, picking the ports again when nginx loses one to another process, and reads
 * back its access log. start writes the document root, the htpasswd file and one server block per
 * listener, then waits until every port listens; the destructor stops the process. settle sends a
 * uniquely named mark request over plain HTTP and polls the raw log until that request's line
 * appears, counting the lines before it that are not marks. logMark, logSince and connectionsSince
 * all go through settle, so answers sent before the call are already logged, and accessLog drops
 * the marks so settle's counts index into it.
 */
#include "tests/support/nginx_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/free_port.h"
#include "tests/support/loopback_http.h"

namespace courier::testing {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes at at + to.size(), past the inserted text, so a `to` that itself contains
  // `from` is not replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::unique_ptr<NginxServer> NginxServer::start(const NginxOptions& options, std::string* error) {
  std::unique_ptr<NginxServer> server(new NginxServer());
  auto& dir = server->dir_;
  dir.writeFile("html/index.html", "<html><body>courier test</body></html>\n");
  dir.writeFile("logs/.keep", "");
  dir.writeFile("temp/.keep", "");
  std::string htpasswd;
  // One "user:{PLAIN}password" line per user, the plain-text scheme nginx's auth_basic_user_file
  // reads.
  for (const auto& [user, password] : options.basicAuthUsers) htpasswd += user + ":{PLAIN}" + password + "\n";
  std::string htpasswdPath = dir.writeFile("htpasswd", htpasswd);

  std::string directives = options.serverDirectives;
  // Done once, before the retry loop: the htpasswd path does not change between attempts, and the
  // same directives go into every server block.
  replaceAll(directives, "<htpasswd>", htpasswdPath);
  // Tests reach the HTTPS listeners as "localhost", which the resolver may
  // answer with ::1 first: every listener is on both loopback addresses.
  const bool ipv6 = ipv6LoopbackAvailable();
  auto serverBlock = [&](int port, const std::string& listenSuffix, const std::string& extra) {
    std::ostringstream block;
    block << "  server {\n    listen 127.0.0.1:" << port << listenSuffix << ";\n";
    if (ipv6) block << "    listen [::1]:" << port << listenSuffix << ";\n";
    block << "    server_name localhost;\n    root " << dir.file("html") << ";\n" << extra << directives << "\n  }\n";
    return block.str();
  };

  // Ports are picked here and bound by nginx: another process can take one
  // in between. nginx then exits (or the port is not its own), and we pick
  // again.
  std::string lastError;
  // Each attempt rebuilds the whole configuration with fresh ports for the HTTP listener and every
  // TLS listener, and spawns nginx anew.
  for (int attempt = 0; attempt < 8; ++attempt) {
    server->httpPort_ = pickFreePort();
    // Cleared so that tlsPort() never returns a port from a failed attempt.
    server->tlsPorts_.clear();
    std::ostringstream conf;
    // $connection is the first field of each log line, which connectionOf parses; master_process
    // off keeps a single process writing the log, in the order settle relies on.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir.file("nginx.pid") << ";\n"
         << "error_log " << dir.file("logs/error.log") << " info;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  log_format courier '$connection $connection_requests $status \"$request\" $body_bytes_sent';\n"
         << "  access_log " << dir.file("logs/access.log") << " courier;\n"
         << "  client_body_temp_path " << dir.file("temp/body") << ";\n"
         << "  proxy_temp_path " << dir.file("temp/proxy") << ";\n"
         << "  fastcgi_temp_path " << dir.file("temp/fastcgi") << ";\n"
         << "  uwsgi_temp_path " << dir.file("temp/uwsgi") << ";\n"
         << "  scgi_temp_path " << dir.file("temp/scgi") << ";\n"
         << "  types { text/html html; text/plain txt; application/json json; application/octet-stream bin; }\n"
         << "  default_type application/octet-stream;\n"
         << "  keepalive_timeout " << options.keepaliveTimeoutSeconds << "s;\n"
         << "  keepalive_requests " << options.keepaliveRequests << ";\n"
         << "  gzip on;\n  gzip_min_length 1;\n  gzip_types text/plain application/json;\n"
         << serverBlock(server->httpPort_, "", "");
    // Every listener's port, so the server is returned only once all of them accept connections.
    std::vector<int> ports = {server->httpPort_};
    for (const auto& listener : options.tlsListeners) {
      int port = pickFreePort();
      server->tlsPorts_[listener.name] = port;
      ports.push_back(port);
      std::string extra = "    ssl_certificate " + listener.certificatePath + ";\n    ssl_certificate_key " +
                          listener.keyPath + ";\n";
      if (!listener.clientCAPath.empty()) {
        extra += "    ssl_client_certificate " + listener.clientCAPath + ";\n    ssl_verify_client on;\n";
      }
      conf << serverBlock(port, " ssl", extra);
    }
    conf << "}\n";
    std::string confPath = dir.writeFile("nginx.conf", conf.str());

    SpawnOptions spawnOptions;
    spawnOptions.logPath = dir.file("logs/stdout.log");
    server->process_ = Subprocess::spawn(
        {"nginx", "-p", dir.path(), "-c", confPath, "-e", dir.file("logs/error.log")}, spawnOptions, error);
    // A failed spawn is final; `error` is passed to spawn and not retried.
    if (!server->process_) return nullptr;
    if (server->process_->waitForPorts(ports)) return server;
    // Read before stop(): an nginx that has exited by itself most likely failed to bind a port,
    // which a new pick can cure.
    const bool exited = !server->process_->isRunning();
    server->process_->stop();
    // The error log of the latest failed attempt becomes the message returned when every attempt
    // fails.
    lastError = readFile(dir.file("logs/error.log"));
    if (!exited) break;  // running but not listening: picking again will not help
  }
  if (error) *error = "nginx did not come up: " + lastError;
  return nullptr;
}

NginxServer::~NginxServer() {
  if (process_) process_->stop();
}

int NginxServer::tlsPort(const std::string& name) const {
  auto found = tlsPorts_.find(name);
  // An unknown listener name gives port 0, which httpsURL then puts into its URL as it stands.
  return found == tlsPorts_.end() ? 0 : found->second;
}

std::string NginxServer::httpURL(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::string NginxServer::httpsURL(const std::string& listener, const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(tlsPort(listener)) + path;
}

std::string NginxServer::writeDocument(const std::string& name, const std::string& contents) const {
  return dir_.writeFile("html/" + name, contents);
}

namespace {
const char kMarkPath[] = "/.courier-log-mark/";
// Matches the mark path anywhere in the line, which for a logged mark is inside its request field.
bool isMark(const std::string& line) { return line.find(kMarkPath) != std::string::npos; }
}  // namespace

std::vector<std::string> NginxServer::rawLog() const {
  std::vector<std::string> lines;
  std::istringstream text(readFile(dir_.file("logs/access.log")));
  std::string line;
  while (std::getline(text, line)) {
    // Blank lines are skipped, so indices count only real entries.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> NginxServer::accessLog() const {
  auto lines = rawLog();
  std::erase_if(lines, isMark);
  return lines;
}

// The text before the first space, e.g. "17 3 200 \"GET / HTTP/1.1\" 42" gives 17; std::stol
// throws when that text is not a number.
long NginxServer::connectionOf(const std::string& line) { return std::stol(line.substr(0, line.find(' '))); }

std::size_t NginxServer::settle() const {
  static std::atomic<int> serial{0};
  // The pid and a process-wide counter make each mark path unique, e.g.
  // "/.courier-log-mark/4242-3" for the third mark of process 4242.
  const std::string path = kMarkPath + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  // The mark's own answer does not matter; nginx logs the request whatever its status.
  loopbackHttpRequest(httpPort_, "GET", path);
  // The quote and the trailing space keep "-3" from matching the line of a later mark "-31".
  const std::string needle = "\"GET " + path + " ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::size_t before = 0;
    for (const auto& line : rawLog()) {
      if (line.find(needle) != std::string::npos) return before;
      // `before` counts only lines that are not marks, so it is an index into accessLog().
      if (!isMark(line)) ++before;
    }
    // After a minute the test is marked failed, but the count so far is still returned instead of
    // throwing.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "nginx never logged " << path;
      return before;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<long> NginxServer::connectionsSince(std::size_t mark) const {
  std::vector<long> connections;
  for (const auto& line : logSince(mark)) connections.push_back(connectionOf(line));
  return connections;
}

std::size_t NginxServer::logMark() const { return settle(); }

std::vector<std::string> NginxServer::logSince(std::size_t mark) const {
  // Settling first makes every earlier answer logged; `end` is where this call's own mark sits.
  const std::size_t end = settle();
  auto lines = accessLog();
  // Drops lines logged after the mark, so requests still in flight do not leak into the result.
  if (end < lines.size()) lines.resize(end);
  // A mark at or past the end, e.g. 5 when only 5 lines exist, gives no lines.
  if (mark >= lines.size()) return {};
  return {lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end()};
}

}  // namespace courier::testing
