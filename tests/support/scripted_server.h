#pragma once

// Our own scripted HTTP peer (tests/fixtures/scripted_server.py, Python 3
// standard library) for behaviour no real server shows: truncated and
// garbage responses, slow drips, idle kept-alive sockets closed by the peer,
// and capture of the raw bytes that reached the wire. Routes can change
// while it runs. Stopped when the object goes.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

// One step of a scripted answer; bytes are sent as given.
struct ScriptStep {
  static ScriptStep send(const std::string& bytes);
  static ScriptStep drip(const std::string& bytes, double intervalSeconds, int bytesPerStep = 1);
  // Writes `bytes` again and again, every `intervalSeconds` (0: as fast as
  // the peer reads), until the peer goes: a body that never ends.
  static ScriptStep endless(const std::string& bytes, double intervalSeconds);
  static ScriptStep sleep(double seconds);
  // Waits until the test calls ScriptedServer::release(gate) (two minutes at
  // most), so a test can hold answers back for as long as it looks. Setting
  // a route closes its gates again.
  static ScriptStep hold(const std::string& gate);
  static ScriptStep close();
  // After the steps, close the connection when no new request arrives
  // within `seconds` (a server dropping an idle kept-alive socket).
  static ScriptStep closeWhenIdle(double seconds);
  // Answer without reading the request body first.
  static ScriptStep dontReadBody();
  std::string json;
  std::string gate = {};  // of a hold
};

// A raw response: status line, the headers given, "Content-Length" for the
// body unless a header names it or Transfer-Encoding, then the body.
std::string rawHttpResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, const std::string& version = "HTTP/1.1");

struct CapturedRequest {
  int connection = 0;  // 1 for the first connection the server accepted, ...
  std::string raw;     // head and body as received
};

class ScriptedServer {
 public:
  static std::unique_ptr<ScriptedServer> start(std::string* error = nullptr);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

  // Sets the answer for a key: "METHOD target", a target, a path, or "*".
  void setRoute(const std::string& key, const std::vector<ScriptStep>& steps);
  void clearRoutes();
  // Lets every answer held at `gate` go on.
  void release(const std::string& gate);

  std::vector<CapturedRequest> capturedRequests() const;
  // Waits (real time) until at least `count` requests were captured.
  std::vector<CapturedRequest> waitForCapturedRequests(std::size_t count, double seconds = 30.0) const;
  // Waits (real time) until the server has closed its side of connection
  // `connection` (a CapturedRequest's number), whoever ended it.
  bool waitForConnectionEnd(int connection, double seconds = 30.0) const;

 private:
  ScriptedServer() : dir_("courier-scripted") {}
  void writeRoutes() const;

  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
  std::vector<std::pair<std::string, std::vector<ScriptStep>>> routes_;
};

}  // namespace courier::testing
