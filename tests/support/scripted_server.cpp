/*
 * Drives the Python scripted server entirely through files in a temporary directory. Each
 * ScriptStep factory builds one JSON object. setRoute collects these per key, and writeRoutes
 * rewrites routes.json whole on every change. The server is spawned with that file, a port file
 * and a capture log, and the test reads back what arrived from capture.log and which connections
 * closed from ended.log. Gates are files: release creates release-<gate>, and setting a route that
 * holds a gate deletes that file first.
 */
#include "tests/support/scripted_server.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/artifacts.h"

namespace courier::testing {

namespace {

// JSON string of raw bytes, each byte one Latin-1 character.
std::string jsonBytes(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char text[32];
  // Fixed six decimals: 0.25 is written 0.250000, and anything under half a microsecond becomes
  // 0.000000.
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

// Each factory fills in only the JSON text; hold alone also sets gate, which setRoute uses to
// rearm that gate.
ScriptStep ScriptStep::send(const std::string& bytes) { return {"{\"send\": " + jsonBytes(bytes) + "}"}; }
ScriptStep ScriptStep::drip(const std::string& bytes, double intervalSeconds, int bytesPerStep) {
  return {"{\"drip\": " + jsonBytes(bytes) + ", \"interval\": " + number(intervalSeconds) +
          ", \"size\": " + std::to_string(bytesPerStep) + "}"};
}
ScriptStep ScriptStep::endless(const std::string& bytes, double intervalSeconds) {
  return {"{\"endless\": " + jsonBytes(bytes) + ", \"interval\": " + number(intervalSeconds) + "}"};
}
ScriptStep ScriptStep::sleep(double seconds) { return {"{\"sleep\": " + number(seconds) + "}"}; }
ScriptStep ScriptStep::hold(const std::string& gate) { return {"{\"hold\": " + jsonBytes(gate) + "}", gate}; }
ScriptStep ScriptStep::close() { return {"{\"close\": true}"}; }
ScriptStep ScriptStep::closeWhenIdle(double seconds) { return {"{\"close_when_idle\": " + number(seconds) + "}"}; }
ScriptStep ScriptStep::dontReadBody() { return {"{\"read_body\": false}"}; }

std::string rawHttpResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, const std::string& version) {
  std::string text = version + " " + std::to_string(status) + " Scripted\r\n";
  // Header names are compared lowercased, so Content-Length or Transfer-Encoding in any case
  // suppresses the added length. With no headers and body "hi" the result is "HTTP/1.1 200
  // Scripted\r\nContent-Length: 2\r\n\r\nhi".
  bool framed = false;
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "content-length" || lower == "transfer-encoding") framed = true;
    text += name + ": " + value + "\r\n";
  }
  if (!framed) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::unique_ptr<ScriptedServer> ScriptedServer::start(std::string* error) {
  std::unique_ptr<ScriptedServer> server(new ScriptedServer());
  // Written before spawning, so routes.json already exists (as "{}") when the server first reads
  // it.
  server->writeRoutes();
  std::string script = sourceDir() + "/tests/fixtures/scripted_server.py";
  const std::string portFile = server->dir_.file("port");
  auto spawned = spawnPortFileServer({"python3", script, "--port-file", portFile, "--routes",
                                      server->dir_.file("routes.json"), "--capture", server->dir_.file("capture.log")},
                                     portFile, server->dir_.file("server.log"), "scripted server", error);
  server->process_ = std::move(spawned.process);
  server->port_ = spawned.port;
  // A port of zero or less means no port was reported; the server object is dropped here, and its
  // destructor stops any process that did start.
  if (server->port_ <= 0) return nullptr;
  return server;
}

ScriptedServer::~ScriptedServer() {
  if (process_) process_->stop(0.5);
}

std::string ScriptedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedServer::setRoute(const std::string& key, const std::vector<ScriptStep>& steps) {
  for (const auto& step : steps) {
    // Deleting the release file rearms each gate named in the new steps, so a gate released for an
    // earlier route holds again.
    if (!step.gate.empty()) std::filesystem::remove(dir_.file("release-" + step.gate));
  }
  // An existing key is replaced in place and keeps its position in the JSON; a new key goes at the
  // end.
  auto found = std::find_if(routes_.begin(), routes_.end(), [&](const auto& route) { return route.first == key; });
  if (found != routes_.end()) {
    found->second = steps;
  } else {
    routes_.emplace_back(key, steps);
  }
  writeRoutes();
}

void ScriptedServer::clearRoutes() {
  routes_.clear();
  writeRoutes();
}

void ScriptedServer::release(const std::string& gate) { dir_.writeFile("release-" + gate, ""); }

void ScriptedServer::writeRoutes() const {
  std::string json = "{";
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (i) json += ",\n";
    json += jsonBytes(routes_[i].first) + ": [";
    for (std::size_t j = 0; j < routes_[i].second.size(); ++j) {
      if (j) json += ", ";
      json += routes_[i].second[j].json;
    }
    json += "]";
  }
  json += "}\n";
  // Written beside and renamed, so the server never reads half a file.
  std::string staging = dir_.writeFile("routes.json.new", json);
  std::filesystem::rename(staging, dir_.file("routes.json"));
}

std::vector<CapturedRequest> ScriptedServer::capturedRequests() const {
  std::vector<CapturedRequest> requests;
  std::string text = readFile(dir_.file("capture.log"));
  std::size_t at = 0;
  // Each record is a header line "=== connection N length L", then L raw bytes, then one separator
  // byte. "=== connection 1 length 5\nhello\n" yields {1, "hello"} and moves past the final
  // newline. A header without its newline, or a body not yet fully written, ends the parse, so a
  // record still being written is left for a later call.
  while (at < text.size()) {
    auto lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) break;
    int connection = 0;
    unsigned long length = 0;
    if (std::sscanf(text.c_str() + at, "=== connection %d length %lu", &connection, &length) != 2) break;
    at = lineEnd + 1;
    if (at + length > text.size()) break;
    requests.push_back({connection, text.substr(at, length)});
    at += length + 1;
  }
  return requests;
}

bool ScriptedServer::waitForConnectionEnd(int connection, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    std::istringstream ended(readFile(dir_.file("ended.log")));
    // ended.log is reread whole on every pass as whitespace-separated connection numbers. It is
    // checked before the deadline test, so a timeout of zero still looks once.
    for (int number = 0; ended >> number;) {
      if (number == connection) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<CapturedRequest> ScriptedServer::waitForCapturedRequests(std::size_t count, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto requests = capturedRequests();
  // On timeout the requests seen so far are returned, possibly fewer than count; callers must
  // compare the size themselves.
  while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    requests = capturedRequests();
  }
  return requests;
}

}  // namespace courier::testing
