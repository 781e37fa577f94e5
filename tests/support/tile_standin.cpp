#include "tests/support/tile_standin.h"

#include <cstdlib>
#include <sstream>

#include "platform/base/json.h"
#include "tests/support/artifacts.h"
#include "tests/support/loopback_http.h"

namespace courier::testing {

std::unique_ptr<TileStandin> TileStandin::start(std::string* error) {
  std::unique_ptr<TileStandin> server(new TileStandin());
  const std::string script = sourceDir() + "/tools/tile_standin/tile_standin.py";
  const std::string portFile = server->dir_.file("port");
  auto spawned = spawnPortFileServer({"python3", script, "--port-file", portFile}, portFile,
                                     server->dir_.file("standin.log"), "tile stand-in", error);
  server->process_ = std::move(spawned.process);
  server->port_ = spawned.port;
  // A port of zero or below means the spawn failed. The half-built server is dropped here, so its
  // destructor stops any process it holds.
  if (server->port_ <= 0) return nullptr;
  return server;
}

TileStandin::~TileStandin() {
  if (process_) process_->stop(0.5);
}

std::string TileStandin::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TileStandin::url(const std::string& path) const { return "http://" + host() + path; }

std::string TileStandin::control(const std::string& pathAndQuery) const {
  return loopbackHttpRequest(port_, "GET", pathAndQuery);
}

void TileStandin::addRule(const std::string& match, int status, double delaySeconds, int times) {
  std::ostringstream query;
  // The match is percent-encoded so spaces, ampersands or equals signs in it cannot split the
  // query; a delay of 0.25 goes out as delay=0.25.
  query << "/_control/rule?match=" << percentEncodeQueryValue(match) << "&status=" << status << "&delay=" << delaySeconds;
  // A negative count leaves the parameter out, which the header documents as applying to every
  // matching request.
  if (times >= 0) query << "&times=" << times;
  control(query.str());
}

void TileStandin::reset() { control("/_control/reset"); }

std::vector<TileStandinRequest> TileStandin::journal() const {
  std::vector<TileStandinRequest> requests;
  std::istringstream lines(control("/_control/journal"));
  std::string line;
  while (std::getline(lines, line)) {
    auto parsed = platform::base::parseJSON(line);
    // Lines that do not parse, such as a trailing empty one, are skipped rather than failing the
    // whole journal.
    if (!parsed) continue;
    const platform::base::Value& entry = *parsed;
    requests.push_back({entry["target"].stringValue(), entry["user_agent"].stringValue(), entry["status"].intValue()});
  }
  return requests;
}

TileStandinColour tileStandinColour(unsigned x, unsigned y, int zoom) {
  // Each channel keeps its low eight bits: tile (300, 5, 12) gives red 44, green 5 and blue 12.
  return {static_cast<int>(x & 0xFF), static_cast<int>(y & 0xFF), zoom & 0xFF};
}

}  // namespace courier::testing
