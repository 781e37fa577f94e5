// The responder chain: views, view controllers and the application answer
// touches and can hold the first-responder status that receives typed
// text. Main thread only.
#pragma once

#include <memory>

#include "platform/base/object.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

class Responder : public virtual base::Object,
                  public std::enable_shared_from_this<Responder> {
 public:
  Responder() = default;
  ~Responder() override;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Next in the chain: a view's controller or superview, a controller's
  // view's superview, the application after the window. Null at the end.
  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  // --- First responder ---
  virtual bool canBecomeFirstResponder() const { return false; }
  // Becomes the application's first responder (resigning the current one
  // first). False when it cannot, or the current one refuses to resign.
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;

  // --- Touches: the default passes them up the chain ---
  virtual void touchesBegan(const TouchSet& touches, const Event* event);
  virtual void touchesMoved(const TouchSet& touches, const Event* event);
  virtual void touchesEnded(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled(const TouchSet& touches, const Event* event);

 protected:
  // Told after the status changed.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
};

// The current first responder, or null. Main thread.
std::shared_ptr<Responder> firstResponder();

}  // namespace platform::ui
