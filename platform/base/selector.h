#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/exceptions.h"
#include "platform/base/object.h"

namespace platform::base {

template <class Signature>
class Selector;

// A stored callback chosen by the caller and sent to an object later: the C++
// form of a configurable delegate selector ("didFinishSelector") or of a
// handler kept by name. A selector is made from a member function of some
// class derived from Object; it knows that class, says whether an object
// responds to it (the object is of that class or a subclass) and calls the
// member with the arguments of its signature.
//
//   Selector<void(Request&)> finished("requestFinished:", &Screen::requestFinished);
//   if (finished.respondsTo(delegate.get())) finished(*delegate, request);
//
// A selector may also be registered under its name and looked up again from
// that name (a handler stored as [target, name] in a user-information
// dictionary). Several classes may register the same name; the selector found
// answers for each of them.
//
// Selectors are immutable values: copy them freely and call them from any
// thread the target allows. The name registry is thread-safe.
template <class R, class... Args>
class Selector<R(Args...)> {
 public:
  Selector() = default;  // the empty selector: responds to nothing

  template <class T>
  Selector(std::string name, R (T::*method)(Args...)) : data_(std::make_shared<Data>()) {
    static_assert(std::is_base_of_v<Object, T>, "selector targets derive from Object");
    data_->name = std::move(name);
    data_->bindings.push_back(bind<T>(method));
  }
  template <class T>
  Selector(std::string name, R (T::*method)(Args...) const) : data_(std::make_shared<Data>()) {
    static_assert(std::is_base_of_v<Object, T>, "selector targets derive from Object");
    data_->name = std::move(name);
    data_->bindings.push_back(bindConst<T>(method));
  }

  // Registers `method` (a member function pointer) under `name` and returns its selector; any thread.
  template <class Method>
  static Selector registerNamed(std::string name, Method method) {
    Selector selector(name, method);
    auto& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    auto& list = registry.byName[name];
    for (const auto& binding : list) {
      if (binding.targetType == selector.data_->bindings.front().targetType) return selector;
    }
    list.push_back(selector.data_->bindings.front());
    return selector;
  }

  // The selector registered under `name` (for every class that registered
  // it); empty when the name is unknown. Any thread.
  static Selector named(std::string_view name) {
    Selector selector;
    selector.data_ = std::make_shared<Data>();
    selector.data_->name = std::string(name);
    auto& registry = Registry::instance();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byName.find(selector.data_->name);
    if (it != registry.byName.end()) selector.data_->bindings = it->second;
    return selector;
  }

  const std::string& name() const noexcept { return data_ ? data_->name : emptyName(); }
  bool empty() const noexcept { return !data_ || data_->bindings.empty(); }
  explicit operator bool() const noexcept { return !empty(); }

  // The class the member belongs to (the first registered one for a named
  // selector); typeid(void) for the empty selector.
  std::type_index targetType() const noexcept {
    return empty() ? std::type_index(typeid(void)) : data_->bindings.front().targetType;
  }

  // True when `target` is non-null and of the member's class or a subclass.
  bool respondsTo(const Object* target) const noexcept { return findBinding(target) != nullptr; }
  bool respondsTo(const Object& target) const noexcept { return respondsTo(&target); }

  // Calls the member on `target`. Raises NamedException
  // "InvalidArgumentException" when the target does not respond (a
  // programming error, as sending an unknown message would be).
  R operator()(Object& target, Args... args) const {
    const Binding* binding = findBinding(&target);
    if (binding == nullptr) {
      raise(InvalidArgumentException, "unrecognized selector sent to instance: " + name());
    }
    return binding->invoke(target, std::forward<Args>(args)...);
  }

  // Calls the member when `target` responds; returns whether it did.
  bool performIfResponds(Object* target, Args... args) const {
    const Binding* binding = findBinding(target);
    if (binding == nullptr) return false;
    binding->invoke(*target, std::forward<Args>(args)...);
    return true;
  }

  // Same name and same classes.
  friend bool operator==(const Selector& a, const Selector& b) {
    if (a.data_ == b.data_) return true;
    const auto& aBindings = a.data_ ? a.data_->bindings : noBindings();
    const auto& bBindings = b.data_ ? b.data_->bindings : noBindings();
    if (a.name() != b.name() || aBindings.size() != bBindings.size()) return false;
    for (std::size_t i = 0; i < aBindings.size(); ++i) {
      if (aBindings[i].targetType != bBindings[i].targetType) return false;
    }
    return true;
  }

 private:
  struct Binding {
    std::type_index targetType = typeid(void);
    bool (*responds)(const Object*) = nullptr;
    std::function<R(Object&, Args...)> invoke;
  };
  struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<Binding>> byName;
    static Registry& instance() {
      static Registry registry;
      return registry;
    }
  };

  template <class T>
  static bool isA(const Object* target) {
    return target != nullptr && dynamic_cast<const T*>(target) != nullptr;
  }
  template <class T>
  static Binding bind(R (T::*method)(Args...)) {
    return Binding{typeid(T), &isA<T>, [method](Object& target, Args... args) -> R {
                     return (dynamic_cast<T&>(target).*method)(std::forward<Args>(args)...);
                   }};
  }
  template <class T>
  static Binding bindConst(R (T::*method)(Args...) const) {
    return Binding{typeid(T), &isA<T>, [method](Object& target, Args... args) -> R {
                     return (dynamic_cast<const T&>(target).*method)(std::forward<Args>(args)...);
                   }};
  }

  const Binding* findBinding(const Object* target) const noexcept {
    if (target == nullptr || !data_) return nullptr;
    for (const auto& binding : data_->bindings) {
      if (binding.responds(target)) return &binding;
    }
    return nullptr;
  }

  static const std::string& emptyName() noexcept {
    static const std::string name;
    return name;
  }
  static const std::vector<Binding>& noBindings() noexcept {
    static const std::vector<Binding> bindings;
    return bindings;
  }

  // Name and bindings never change once made, so copies share them: a
  // selector kept per request or copied per report costs no allocation.
  struct Data {
    std::string name;
    std::vector<Binding> bindings;
  };
  std::shared_ptr<Data> data_;
};

}  // namespace platform::base
