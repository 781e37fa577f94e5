#pragma once

// The map services stand-in (tools/map_services_standin) on loopback: the
// manifest, statistics and usage-log upload services, decrypting what the
// vendor would decrypt, and a journal of every request. Stopped when the
// object goes. Not copyable.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

class MapServicesStandin {
 public:
  // `privateKeyPath`: the PEM key that opens the statistics header ("" for none).
  static std::unique_ptr<MapServicesStandin> start(const std::string& privateKeyPath, std::string* error = nullptr);
  ~MapServicesStandin();
  MapServicesStandin(const MapServicesStandin&) = delete;
  MapServicesStandin& operator=(const MapServicesStandin&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

  // What the manifest answers from now on (a JSON text).
  void setManifestReply(const std::string& json);
  // What the log upload answers from now on.
  void setUploadReply(int status, const std::string& body);
  // Requests whose path ends in `pathSuffix` are journalled, then wait for
  // release() before they are answered.
  void hold(const std::string& pathSuffix);
  void release();
  // Forgets the journal and the replies (and releases held requests).
  void reset();
  // One dictionary per request: "method", "path", "query", "headers",
  // "body_base64", "status", and "xinfo" / "upload" with what was decoded.
  std::vector<platform::base::Value> journal() const;
  // Waits (real time, generously) until the journal holds `count` requests
  // whose path ends in `pathSuffix` ("" for any); those requests.
  std::vector<platform::base::Value> waitForRequests(const std::string& pathSuffix, std::size_t count,
                                                     double seconds = 20) const;

 private:
  MapServicesStandin() : dir_("courier-mapservices") {}

  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

}  // namespace courier::testing
