#pragma once

#include <string>

namespace platform::base {

// Common polymorphic root for objects that are stored in values, answer
// selectors or post notifications. A class that can reach Object along more
// than one path should derive with `public virtual Object` so that lookups by
// dynamic_cast stay unambiguous.
class Object {
 public:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
  virtual ~Object() = default;

  // Text used when the object is printed inside a value; any thread.
  virtual std::string description() const;
};

}  // namespace platform::base
