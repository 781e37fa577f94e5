/*
 * Prints an object as its runtime type name, as the implementation spells it, and its address.
 */
#include "platform/base/object.h"

#include <cstdio>
#include <typeinfo>

namespace platform::base {

std::string Object::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<") + typeid(*this).name() + ": " + address + ">";
}

}  // namespace platform::base
