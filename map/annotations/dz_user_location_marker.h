#pragma once

// Whether an annotation is the map's user-location annotation, which the
// public removal calls never remove. The user-location model marks itself.

#include "map/annotations/dz_annotation.h"

namespace courier::map {

class DZUserLocationMarker {
 public:
  virtual ~DZUserLocationMarker() = default;
};

inline bool isUserLocationAnnotation(const DZAnnotation& annotation) {
  return dynamic_cast<const DZUserLocationMarker*>(&annotation) != nullptr;
}

}  // namespace courier::map
