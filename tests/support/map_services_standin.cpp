#include "tests/support/map_services_standin.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/base/json.h"
#include "tests/support/artifacts.h"
#include "tests/support/loopback_http.h"

namespace courier::testing {

std::unique_ptr<MapServicesStandin> MapServicesStandin::start(const std::string& privateKeyPath, std::string* error) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<MapServicesStandin> server(new MapServicesStandin());
  const std::string script = sourceDir() + "/tools/map_services_standin/map_services_standin.py";
  const std::string portFile = server->dir_.file("port");
  std::vector<std::string> argv = {"python3", script, "--port-file", portFile};
  // An empty key path leaves the flag out altogether.
  if (!privateKeyPath.empty()) {
    argv.push_back("--private-key");
    argv.push_back(privateKeyPath);
  }
  auto spawned =
      spawnPortFileServer(argv, portFile, server->dir_.file("standin.log"), "map services stand-in", error, 20);
  server->process_ = std::move(spawned.process);
  server->port_ = spawned.port;
  // Returning null destroys the object, and its destructor stops any process that did start.
  if (server->port_ <= 0) return nullptr;
  return server;
}

MapServicesStandin::~MapServicesStandin() {
  if (process_) process_->stop(0.5);
}

std::string MapServicesStandin::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void MapServicesStandin::setManifestReply(const std::string& json) {
  // The manifest JSON travels as a POST body; the other routes carry their values in
  // percent-encoded query strings.
  loopbackHttpRequest(port_, "POST", "/_control/manifest", json);
}

void MapServicesStandin::setUploadReply(int status, const std::string& body) {
  // Example: setUploadReply(503, "busy now") requests
  // "/_control/upload?status=503&body=busy%20now".
  loopbackHttpRequest(port_, "GET",
                      "/_control/upload?status=" + std::to_string(status) + "&body=" + percentEncodeQueryValue(body));
}

void MapServicesStandin::hold(const std::string& pathSuffix) {
  loopbackHttpRequest(port_, "GET", "/_control/hold?path=" + percentEncodeQueryValue(pathSuffix));
}

void MapServicesStandin::release() { loopbackHttpRequest(port_, "GET", "/_control/release"); }

void MapServicesStandin::reset() { loopbackHttpRequest(port_, "GET", "/_control/reset"); }

std::vector<platform::base::Value> MapServicesStandin::journal() const {
  std::vector<platform::base::Value> requests;
  std::istringstream lines(loopbackHttpRequest(port_, "GET", "/_control/journal"));
  std::string line;
  while (std::getline(lines, line)) {
    auto parsed = platform::base::parseJSON(line);
    // Lines that do not parse, such as a trailing empty one, are skipped.
    if (parsed) requests.push_back(std::move(*parsed));
  }
  return requests;
}

std::vector<platform::base::Value> MapServicesStandin::waitForRequests(const std::string& pathSuffix,
                                                                       std::size_t count, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<platform::base::Value> matching;
  while (true) {
    matching.clear();
    for (auto& entry : journal()) {
      // An empty suffix matches every path, since every string ends with "".
      if (entry["path"].stringValue().ends_with(pathSuffix)) matching.push_back(std::move(entry));
    }
    // At the deadline whatever matched is returned even if it is fewer than `count`; callers must
    // check the size.
    if (matching.size() >= count || std::chrono::steady_clock::now() >= deadline) return matching;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace courier::testing
