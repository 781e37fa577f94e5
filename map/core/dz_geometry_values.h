#pragma once

// Boxing of the geometry values into platform Values (data holding the
// record's bytes), so they can be kept in arrays and dictionaries. The three
// two-double records box alike; the getter the reader calls decides the type.
// A getter given data of the wrong size answers the zero value. Any thread.

#include "map/core/dz_geometry.h"
#include "platform/base/value.h"

namespace courier::map {

platform::base::Value valueWithDZMapPoint(DZMapPoint point);
platform::base::Value valueWithDZMapSize(DZMapSize size);
platform::base::Value valueWithDZMapRect(DZMapRect rect);
platform::base::Value valueWithDZCoordinate(LocationCoordinate2D coordinate);

DZMapPoint DZMapPointValue(const platform::base::Value& value);
DZMapSize DZMapSizeValue(const platform::base::Value& value);
DZMapRect DZMapRectValue(const platform::base::Value& value);
LocationCoordinate2D DZCoordinateValue(const platform::base::Value& value);

}  // namespace courier::map
