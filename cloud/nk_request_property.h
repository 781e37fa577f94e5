#pragma once

// Defines Class::getter() and Class::Setter(value) for the field `getter_`
// of a request class, read and written under the request's cancelledLock()
// (as the engine's own properties are). For .cpp files only.
#define NK_REQUEST_PROPERTY(Class, Type, getter, Setter) \
  Type Class::getter() const {                           \
    std::lock_guard lock(cancelledLock());               \
    return getter##_;                                    \
  }                                                      \
  void Class::Setter(Type value) {                       \
    std::lock_guard lock(cancelledLock());               \
    getter##_ = std::move(value);                        \
  }
