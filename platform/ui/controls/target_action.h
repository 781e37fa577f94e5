// Target-action pairs for controls and bar items: the object that receives
// the action is held weakly, and the action is a member function of the
// target's class taking either nothing or the sender. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

#include "platform/base/object.h"

namespace platform::ui {

// An action sent to a target with a sender of type `Sender`.
//
//   Action<Control> back(&Screen::onBackPrev);        // void Screen::onBackPrev()
//   Action<Control> open(&Screen::onOpenSelect);      // void Screen::onOpenSelect(Control&)
//   Action<Control> block([](Control& c) { ... });    // a closure, no target needed
template <class Sender>
class Action {
 public:
  Action() = default;

  template <class T>
  Action(void (T::*method)()) : targetType_(typeid(T)) {  // NOLINT: implicit by design
    responds_ = [](base::Object* target) { return dynamic_cast<T*>(target) != nullptr; };
    call_ = [method](base::Object* target, Sender&) { (dynamic_cast<T&>(*target).*method)(); };
  }
  template <class T, class S>
  Action(void (T::*method)(S&))  // NOLINT: implicit by design
      : targetType_(typeid(T)) {
    static_assert(std::is_base_of_v<S, Sender> || std::is_base_of_v<Sender, S>,
                  "the action's argument must be the sender's class or a base of it");
    responds_ = [](base::Object* target) { return dynamic_cast<T*>(target) != nullptr; };
    call_ = [method](base::Object* target, Sender& sender) {
      if constexpr (std::is_base_of_v<S, Sender>) {
        (dynamic_cast<T&>(*target).*method)(sender);
      } else {
        if (auto* s = dynamic_cast<S*>(&sender)) (dynamic_cast<T&>(*target).*method)(*s);
      }
    };
  }
  // A closure; it needs no target (pass a null target when adding it).
  Action(std::function<void(Sender&)> block)  // NOLINT: implicit by design
      : targetType_(typeid(void)), closure_(true) {
    responds_ = [](base::Object*) { return true; };
    call_ = [block = std::move(block)](base::Object*, Sender& sender) {
      if (block) block(sender);
    };
  }

  bool empty() const noexcept { return !call_; }
  bool isClosure() const noexcept { return closure_; }
  std::type_index targetType() const noexcept { return targetType_; }

  // Whether `target` can receive this action (closures: always).
  bool respondsTo(base::Object* target) const {
    if (!call_) return false;
    if (closure_) return true;
    return target != nullptr && responds_(target);
  }
  // Sends the action when the target responds; returns whether it did.
  bool send(base::Object* target, Sender& sender) const {
    if (!respondsTo(target)) return false;
    call_(target, sender);
    return true;
  }

 private:
  std::type_index targetType_ = typeid(void);
  bool closure_ = false;
  std::function<bool(base::Object*)> responds_;
  std::function<void(base::Object*, Sender&)> call_;
};

}  // namespace platform::ui
