#include "tests/support/proxy_servers.h"

#include <unistd.h>

#include <sys/stat.h>

#include <sstream>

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
    if (!options.user.empty()) conf << "BasicAuth " << options.user << " " << options.password << "\n";
    std::string confPath = server->dir_.writeFile("tinyproxy.conf", conf.str());
    SpawnOptions spawnOptions;
    spawnOptions.logPath = server->dir_.file("stdout.log");
    server->process_ = Subprocess::spawn({"tinyproxy", "-d", "-c", confPath}, spawnOptions, error);
    if (!server->process_) return nullptr;
    if (server->process_->waitForPort(server->port_)) return server;
    const bool exited = !server->process_->isRunning();
    server->process_->stop();
    if (!exited) break;
  }
  if (error) *error = "tinyproxy did not come up: " + readFile(server->dir_.file("stdout.log")) + server->log();
  return nullptr;
}

HttpProxyServer::~HttpProxyServer() {
  if (process_) process_->stop();
}

std::string HttpProxyServer::log() const { return readFile(dir_.file("tinyproxy.log")); }

std::unique_ptr<SocksProxyServer> SocksProxyServer::start(const Options& options, std::string* error) {
  std::unique_ptr<SocksProxyServer> server(new SocksProxyServer());
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    server->port_ = pickFreePort();
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(server->port_)};
    if (!options.user.empty()) {
      argv.insert(argv.end(), {"-u", options.user, "-P", options.password});
    }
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
