/*
 * Keeps the application-wide first responder and, by default, passes touches up the chain through
 * nextResponder. becomeFirstResponder makes the current holder resign before taking over. A
 * file-level flag tells resignFirstResponder when a text input is handing over to another text
 * input, so the keyboard is hidden only when no text input follows.
 */
#include "platform/ui/views/responder.h"

#include "platform/ui/views/application.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace {
// While one text input hands the first-responder status to another the
// keyboard stays up.
bool switchingResponder = false;
}  // namespace

Responder::~Responder() = default;

bool Responder::becomeFirstResponder() {
  assertMainThread();
  auto& app = Application::sharedApplication();
  auto current = app.firstResponder();
  // Already holding the status counts as success, without asking canBecomeFirstResponder or
  // calling didBecomeFirstResponder again.
  if (current.get() == this) return true;
  if (!canBecomeFirstResponder()) return false;
  const bool isText = dynamic_cast<TextInput*>(this) != nullptr;
  if (current) {
    // Set only around the resign call, so a resigning text input leaves the keyboard up when a
    // text input takes over. It is cleared before the result is checked, so a refusal leaves it
    // false.
    switchingResponder = isText;
    const bool resigned = current->resignFirstResponder();
    switchingResponder = false;
    if (!resigned) return false;
  }
  app.setFirstResponder(shared_from_this());
  // The application's record changes first, so isFirstResponder is already true inside
  // didBecomeFirstResponder.
  didBecomeFirstResponder();
  if (isText) Keyboard::show();
  return true;
}

bool Responder::resignFirstResponder() {
  assertMainThread();
  auto& app = Application::sharedApplication();
  if (app.firstResponder().get() != this) return true;
  if (!canResignFirstResponder()) return false;
  app.setFirstResponder(nullptr);
  didResignFirstResponder();
  if (dynamic_cast<TextInput*>(this) && !switchingResponder) Keyboard::hide();
  return true;
}

bool Responder::isFirstResponder() const {
  return Application::sharedApplication().firstResponder().get() == this;
}

void Responder::touchesBegan(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

std::shared_ptr<Responder> firstResponder() { return Application::sharedApplication().firstResponder(); }

}  // namespace platform::ui
