#pragma once

// Hands a destination to the vendor's navigation application through its
// URL scheme "iosdiru://", or opens its store page. Each hand-off also sends
// the statistics request with its own product word. Any thread (URLs open
// through the platform's URL opener).

#include <string>

namespace courier::map {

// The store page of the navigation application: a setting. The default is a
// placeholder on a reserved domain (opens nothing real): a deployment sets
// the actual page.
inline constexpr const char* kDZNavigationStorePageSetting = "DZNavigationStorePage";
inline constexpr const char* kDZDefaultNavigationStorePage = "itms-apps://navigation-app.invalid/app/store-page";

struct DZNaviConfig {
  std::string appScheme;  // the calling application's scheme, to come back
  std::string appName;
  long style = 0;
  double latitude = 0;
  double longitude = 0;
};

struct DZNavigation {
  static bool canOpenDIRUScheme();
  // False, and nothing sent, when the scheme cannot be opened; otherwise the
  // statistics for "oan", then the navigation URL is opened.
  static bool openDIruNavigation(const DZNaviConfig& config);
  // The URL openDIruNavigation() opens.
  static std::string navigationURL(const DZNaviConfig& config);
  // The statistics for "glaa", then the store page.
  static void getLatestDIruApp();
};

}  // namespace courier::map
