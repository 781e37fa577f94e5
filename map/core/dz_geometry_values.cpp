/*
 * Boxes geometry records as their raw bytes in a platform Value and reads them back. One template
 * pair serves all four record types, so adding a type only needs a new pair of one-line wrappers.
 */
#include "map/core/dz_geometry_values.h"

#include <cstring>

namespace courier::map {

namespace {

template <typename T>
platform::base::Value box(const T& record) {
  // The record is all doubles, so copying sizeof(T) bytes carries it whole.
  platform::base::Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &record, sizeof(T));
  return platform::base::Value(std::move(bytes));
}

template <typename T>
T unbox(const platform::base::Value& value) {
  T record{};
  const platform::base::Bytes& bytes = value.dataValue();
  // Data of any other size leaves the value-initialised zero record. A point, a size and a
  // coordinate are each two doubles, so each unboxes as either of the others.
  if (bytes.size() == sizeof(T)) std::memcpy(&record, bytes.data(), sizeof(T));
  return record;
}

}  // namespace

platform::base::Value valueWithDZMapPoint(DZMapPoint point) { return box(point); }
platform::base::Value valueWithDZMapSize(DZMapSize size) { return box(size); }
platform::base::Value valueWithDZMapRect(DZMapRect rect) { return box(rect); }
platform::base::Value valueWithDZCoordinate(LocationCoordinate2D coordinate) { return box(coordinate); }

DZMapPoint DZMapPointValue(const platform::base::Value& value) { return unbox<DZMapPoint>(value); }
DZMapSize DZMapSizeValue(const platform::base::Value& value) { return unbox<DZMapSize>(value); }
DZMapRect DZMapRectValue(const platform::base::Value& value) { return unbox<DZMapRect>(value); }
LocationCoordinate2D DZCoordinateValue(const platform::base::Value& value) {
  return unbox<LocationCoordinate2D>(value);
}

}  // namespace courier::map
