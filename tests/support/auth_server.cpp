#include "tests/support/auth_server.h"

#include "tests/support/artifacts.h"

namespace courier::testing {

std::unique_ptr<AuthServer> AuthServer::start(std::string* error) {
  std::unique_ptr<AuthServer> server(new AuthServer());
  SpawnOptions options;
  options.logPath = server->dir_.file("server.log");
  // Port 0, named back through a file: a port picked here could be taken by
  // a parallel test process before the server binds it.
  const std::string portFile = server->dir_.file("port");
  server->process_ =
      Subprocess::spawn({"python3", sourceDir() + "/tests/fixtures/auth_server.py", portFile}, options, error);
  if (!server->process_) return nullptr;
  server->port_ = server->process_->waitForPortFile(portFile);
  if (server->port_ <= 0) {
    if (error) *error = "the auth server did not come up: " + readFile(server->dir_.file("server.log"));
    return nullptr;
  }
  return server;
}

AuthServer::~AuthServer() {
  if (process_) process_->stop(0.5);
}

std::string AuthServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace courier::testing
