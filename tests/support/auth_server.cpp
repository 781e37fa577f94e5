/*
 * Launches the Python auth fixture from the checkout through `spawnPortFileServer`. The fixture
 * reports its port through a file in the server's temp folder.
 */
#include "tests/support/auth_server.h"

#include "tests/support/artifacts.h"

namespace courier::testing {

std::unique_ptr<AuthServer> AuthServer::start(std::string* error) {
  std::unique_ptr<AuthServer> server(new AuthServer());
  const std::string portFile = server->dir_.file("port");
  auto spawned = spawnPortFileServer({"python3", sourceDir() + "/tests/fixtures/auth_server.py", portFile}, portFile,
                                     server->dir_.file("server.log"), "the auth server", error);
  server->process_ = std::move(spawned.process);
  server->port_ = spawned.port;
  // Returning nullptr here destroys `server`, and its destructor stops any process that was
  // spawned.
  if (server->port_ <= 0) return nullptr;
  return server;
}

AuthServer::~AuthServer() {
  if (process_) process_->stop(0.5);
}

std::string AuthServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace courier::testing
