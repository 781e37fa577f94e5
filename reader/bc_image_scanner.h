// The decoder with its per-symbology configuration and inter-frame result
// cache. It has no lock of its own use: callers that scan or change the
// configuration, crop or cache hold lock() (recursive), as the capture queue
// and the reader view share one scanner.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "reader/bc_zbar.h"

#include "reader/bc_image.h"
#include "reader/bc_symbol_set.h"

namespace courier::reader {

// Symbologies and configurations for setSymbology(), so that callers need
// not name the decoder's own constants.
inline constexpr int kBCSymbologyInterleaved2of5 = ZBAR_I25;
inline constexpr int kBCConfigEnable = ZBAR_CFG_ENABLE;

class BCImageScanner {
 public:
  BCImageScanner();
  virtual ~BCImageScanner();
  BCImageScanner(const BCImageScanner&) = delete;
  BCImageScanner& operator=(const BCImageScanner&) = delete;

  zbar_image_scanner_t* scanner() const { return scanner_; }
  std::recursive_mutex& lock() const { return lock_; }

  // One configuration value (symbology 0: all of them). Virtual so that a
  // test can watch the reader's settings (zbar cannot read densities back).
  virtual void setSymbology(int symbology, int config, int value);
  // Text such as "qrcode.enable=0"; text the library cannot parse is ignored.
  void parseConfig(std::string_view text);
  // The getter does not ask the library: always false.
  bool enableCache() const { return false; }
  // Switches the result cache; either way it is emptied.
  void setEnableCache(bool enable);
  // Number of symbols found that the cache had not reported, negative on
  // error.
  int scanImage(BCImage& image);
  // The results of the last scan; null when there are none.
  std::shared_ptr<BCSymbolSet> results() const;

 private:
  zbar_image_scanner_t* scanner_;
  mutable std::recursive_mutex lock_;
};

}  // namespace courier::reader
