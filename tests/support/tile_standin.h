#pragma once

// The map tile stand-in (tools/tile_standin/tile_standin.py) on loopback:
// generated tiles carrying their own x, y and zoom with a white mark in the
// top-left corner, binary traffic packets, scripted errors and delays, and a
// journal of the requests it saw. Stopped when the object goes. Not copyable.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

struct TileStandinRequest {
  std::string target;     // path and query as received
  std::string userAgent;
  int status = 0;
};

class TileStandin {
 public:
  static std::unique_ptr<TileStandin> start(std::string* error = nullptr);
  ~TileStandin();
  TileStandin(const TileStandin&) = delete;
  TileStandin& operator=(const TileStandin&) = delete;

  int port() const { return port_; }
  std::string host() const;                   // "127.0.0.1:<port>"
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

  // The next `times` requests (every one when negative) whose target contains
  // `match` wait `delaySeconds`, then answer `status` (an empty body unless 200).
  void addRule(const std::string& match, int status, double delaySeconds = 0, int times = -1);
  // Forgets the rules and the journal.
  void reset();
  std::vector<TileStandinRequest> journal() const;

 private:
  TileStandin() : dir_("courier-tiles") {}
  std::string control(const std::string& pathAndQuery) const;

  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

// The pixel colour the stand-in fills tile (x, y, zoom) with (0..255 each),
// and the side of its top-left white mark in tile pixels.
struct TileStandinColour {
  int red, green, blue;
};
TileStandinColour tileStandinColour(unsigned x, unsigned y, int zoom);
inline constexpr int kTileStandinMarkSide = 32;

}  // namespace courier::testing
