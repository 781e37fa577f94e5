/*
 * Gives the three abstract members of the Mercator base a body that throws a NamedException named
 * kDZAbstractMethodInvocation, so a subclass that lacks an override fails at its first call
 * instead of returning an empty image, key or description.
 */
#include "map/tiles/dz_abstract_mercator_data_source.h"

#include "platform/base/exceptions.h"

namespace courier::map {

// The parameters are unnamed because nothing is read before the throw.
DZTileImage DZAbstractMercatorDataSource::imageForTile(DZTile, DZDataCacheProtocol*) {
  throw platform::base::NamedException(
      kDZAbstractMethodInvocation,
      "imageForTile:inCache: invoked on DZAbstractMercatorDataSource.h. Override this method when instantiating "
      "an abstract class.");
}

std::string DZAbstractMercatorDataSource::uniqueCacheKey() const {
  throw platform::base::NamedException(
      kDZAbstractMethodInvocation,
      "uniqueCacheKey invoked on DZAbstractMercatorDataSource. Override this method when instantiating an abstract "
      "class.");
}

std::string DZAbstractMercatorDataSource::sourceDescription() const {
  throw platform::base::NamedException(
      kDZAbstractMethodInvocation,
      "sourceDescription invoked on DZAbstractMercatorDataSource. Override this method when instantiating an "
      "abstract class.");
}

}  // namespace courier::map
