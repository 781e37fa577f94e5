#include "tests/support/proxy_servers.h"

#include <unistd.h>

#include <sys/stat.h>

#include <sstream>

#include "tests/support/artifacts.h"
#include "tests/support/free_port.h"

namespace courier::testing {

namespace {

// A launcher picks again this many times when its port was taken.
constexpr int kStartAttempts = 8;

}  // namespace

std::unique_ptr<HttpProxyServer> HttpProxyServer::start(const Options& options, std::string* error) {
  std::unique_ptr<HttpProxyServer> server(new HttpProxyServer());
  // The log file must be writable by the unprivileged user.
  server->dir_.writeFile("tinyproxy.log", "");
  // The empty log is created first, then folder and log are opened to every user, so tinyproxy can
  // still write after switching to nobody when run as root.
  chmod(server->dir_.path().c_str(), 0777);
  chmod(server->dir_.file("tinyproxy.log").c_str(), 0666);
  // The port is picked here and bound by tinyproxy: when another process
  // took it in between, tinyproxy exits and we pick again.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    server->port_ = pickFreePort();
    std::ostringstream conf;
    conf << "Port " << server->port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\n"
         << "LogFile \"" << server->dir_.file("tinyproxy.log") << "\"\nLogLevel Info\n"
         << "PidFile \"" << server->dir_.file("tinyproxy.pid") << "\"\n"
         << "Allow 127.0.0.1\nDisableViaHeader Yes\n";
    // tinyproxy refuses to keep root privileges.
    if (geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
    // With a user set, the proxy answers requests without matching Basic credentials with 407.
    if (!options.user.empty()) conf << "BasicAuth " << options.user << " " << options.password << "\n";
    std::string confPath = server->dir_.writeFile("tinyproxy.conf", conf.str());
    SpawnOptions spawnOptions;
    spawnOptions.logPath = server->dir_.file("stdout.log");
    server->process_ = Subprocess::spawn({"tinyproxy", "-d", "-c", confPath}, spawnOptions, error);
    if (!server->process_) return nullptr;
    if (server->process_->waitForPort(server->port_)) return server;
    // An exited tinyproxy most likely lost its port, so another pick can help; one still running
    // but not listening will not, and the loop stops.
    const bool exited = !server->process_->isRunning();
    server->process_->stop();
    if (!exited) break;
  }
  // The message carries both tinyproxy's own output and its log file.
  if (error) *error = "tinyproxy did not come up: " + readFile(server->dir_.file("stdout.log")) + server->log();
  return nullptr;
}

HttpProxyServer::~HttpProxyServer() {
  if (process_) process_->stop();
}

std::string HttpProxyServer::log() const { return readFile(dir_.file("tinyproxy.log")); }

std::unique_ptr<SquidProxyServer> SquidProxyServer::start(std::string* error) {
  std::unique_ptr<SquidProxyServer> server(new SquidProxyServer());
  // Picked once: squid gets no retry when its port is taken.
  server->port_ = pickFreePort();
  const auto& dir = server->dir_;
  std::ostringstream conf;
  // Nothing is cached, connect_retries 0 reports a failed upstream connection at once, and
  // shutdown_lifetime 0 keeps stop() from waiting for open connections.
  conf << "http_port 127.0.0.1:" << server->port_ << "\n"
       << "acl local src 127.0.0.1/32\nhttp_access allow local\nhttp_access deny all\n"
       << "cache deny all\ncache_mem 8 MB\ncache_store_log none\n"
       << "access_log stdio:" << dir.file("access.log") << "\n"
       << "cache_log " << dir.file("cache.log") << "\n"
       << "pid_filename " << dir.file("squid.pid") << "\n"
       << "coredump_dir " << dir.path() << "\n"
       << "visible_hostname courier-test\nshutdown_lifetime 0 seconds\n"
       << "connect_retries 0\nforward_timeout 10 seconds\n";
  std::string confPath = server->dir_.writeFile("squid.conf", conf.str());
  // Squid drops root privileges: its logs must be writable by its own user.
  chmod(dir.path().c_str(), 0777);
  SpawnOptions spawnOptions;
  spawnOptions.logPath = dir.file("stdout.log");
  // Checked only after the configuration is written; an empty result means squid is not on the
  // search path.
  std::string program = findProgram("squid");
  if (program.empty()) {
    if (error) *error = "squid is not installed";
    return nullptr;
  }
  server->process_ = Subprocess::spawn({program, "-N", "-f", confPath}, spawnOptions, error);
  if (!server->process_) return nullptr;
  // Waits with a 30.0 limit, the only launcher here that passes one, and the error carries squid's
  // cache.log too.
  if (!server->process_->waitForPort(server->port_, 30.0)) {
    if (error) *error = "squid did not come up: " + readFile(dir.file("stdout.log")) + readFile(dir.file("cache.log"));
    return nullptr;
  }
  return server;
}

SquidProxyServer::~SquidProxyServer() {
  if (process_) process_->stop();
}

std::string SquidProxyServer::accessLog() const { return readFile(dir_.file("access.log")); }

std::unique_ptr<SocksProxyServer> SocksProxyServer::startSocks4(std::string* error) {
  std::unique_ptr<SocksProxyServer> server(new SocksProxyServer());
  server->dir_ = std::make_unique<TempDir>("courier-socks4");
  const std::string portFile = server->dir_->file("port");
  auto spawned = spawnPortFileServer({"python3", sourceDir() + "/tests/fixtures/socks4_proxy.py", "--port-file", portFile},
                                     portFile, server->dir_->file("socks4.log"), "the SOCKS4 stand-in", error);
  server->process_ = std::move(spawned.process);
  server->port_ = spawned.port;
  // Returning nullptr destroys the server, whose destructor stops any process that was spawned.
  if (server->port_ <= 0) return nullptr;
  return server;
}

std::unique_ptr<SocksProxyServer> SocksProxyServer::start(const Options& options, std::string* error) {
  if (options.socks4Only) return startSocks4(error);
  std::unique_ptr<SocksProxyServer> server(new SocksProxyServer());
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    server->port_ = pickFreePort();
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(server->port_)};
    if (!options.user.empty()) {
      argv.insert(argv.end(), {"-u", options.user, "-P", options.password});
    }
    // Default spawn options: microsocks gets no log file of its own.
    server->process_ = Subprocess::spawn(argv, {}, error);
    if (!server->process_) return nullptr;
    if (server->process_->waitForPort(server->port_)) return server;
    const bool exited = !server->process_->isRunning();
    server->process_->stop();
    if (!exited) break;
  }
  if (error) *error = "microsocks did not come up";
  return nullptr;
}

SocksProxyServer::~SocksProxyServer() {
  if (process_) process_->stop();
}

}  // namespace courier::testing
