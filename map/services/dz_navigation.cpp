/*
 * Builds the navigation application's URL from a DZNaviConfig and opens it, or the store page,
 * through the shared URL opener, sending a statistics request with a product word before each
 * opening.
 */
#include "map/services/dz_navigation.h"

#include <cstdio>

#include "map/services/dz_statistics.h"
#include "platform/base/user_defaults.h"
#include "platform/device/url_opener.h"

namespace courier::map {

using platform::device::URLOpener;

bool DZNavigation::canOpenDIRUScheme() { return URLOpener::shared().canOpenURL("iosdiru://"); }

std::string DZNavigation::navigationURL(const DZNaviConfig& config) {
  char coordinates[96];
  // %f writes six decimals, so latitude 39.9 becomes "lat=39.900000"; appName and appScheme are
  // inserted into the URL as given.
  std::snprintf(coordinates, sizeof coordinates, "&lat=%f&lon=%f&dev=0&style=%ld", config.latitude,
                config.longitude, config.style);
  return "iosdiru://navi?sourceApplication=" + config.appName + "&backScheme=" + config.appScheme +
         "&poiname=&poiid=" + coordinates;
}

bool DZNavigation::openDIruNavigation(const DZNaviConfig& config) {
  if (!canOpenDIRUScheme()) return false;
  DZStatistics::sharedStatistics().sendingStatisticsToServerForProduct("oan");
  URLOpener::shared().openURL(navigationURL(config));
  return true;
}

void DZNavigation::getLatestDIruApp() {
  DZStatistics::sharedStatistics().sendingStatisticsToServerForProduct("glaa");
  // An absent or empty setting falls back to the placeholder store page.
  auto page = platform::base::UserDefaults::standardUserDefaults().stringForKey(kDZNavigationStorePageSetting);
  URLOpener::shared().openURL(page && !page->empty() ? *page : kDZDefaultNavigationStorePage);
}

}  // namespace courier::map
