/*
 * A thin wrapper over one zbar image scanner it creates and owns. Configuration, cache switching
 * and scans go straight to the library. results() wraps whatever the last scan left in the
 * scanner.
 */
#include "reader/bc_image_scanner.h"

#include <string>

namespace courier::reader {

BCImageScanner::BCImageScanner() : scanner_(zbar_image_scanner_create()) {}

BCImageScanner::~BCImageScanner() {
  // A null scanner has nothing to release.
  if (scanner_ == nullptr) return;
  // Switching the cache off empties it: destroying the scanner alone leaves
  // the cached entries behind.
  zbar_image_scanner_enable_cache(scanner_, 0);
  zbar_image_scanner_destroy(scanner_);
}

void BCImageScanner::setSymbology(int symbology, int config, int value) {
  zbar_image_scanner_set_config(scanner_, static_cast<zbar_symbol_type_t>(symbology),
                                static_cast<zbar_config_t>(config), value);
}

void BCImageScanner::parseConfig(std::string_view text) {
  // zbar_parse_config needs NUL-terminated text, which a string_view need not be, so the text is
  // copied first.
  const std::string terminated(text);
  zbar_symbol_type_t symbology = ZBAR_NONE;
  zbar_config_t config = ZBAR_CFG_ENABLE;
  int value = 0;
  // A nonzero return means the text was not understood, and the scanner's configuration is then
  // left as it was.
  if (zbar_parse_config(terminated.c_str(), &symbology, &config, &value) == 0) {
    zbar_image_scanner_set_config(scanner_, symbology, config, value);
  }
}

void BCImageScanner::setEnableCache(bool enable) { zbar_image_scanner_enable_cache(scanner_, enable ? 1 : 0); }

int BCImageScanner::scanImage(BCImage& image) { return zbar_scan_image(scanner_, image.zbarImage()); }

std::shared_ptr<BCSymbolSet> BCImageScanner::results() const {
  return BCSymbolSet::create(zbar_image_scanner_get_results(scanner_));
}

}  // namespace courier::reader
