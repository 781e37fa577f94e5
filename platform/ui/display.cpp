/*
 * Renders the visible windows into one image and passes typed text and key presses to the first
 * responder when it is a text input. Display::render prepares each visible window, fills the
 * screen black, draws each window's layer in visibleWindows order, then the status bar on top.
 * typeText splits text at line breaks and sends each one through pressKey.
 */
#include "platform/ui/display.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/ui/animation_engine.h"
#include "platform/ui/application.h"
#include "platform/ui/compositor.h"
#include "platform/ui/responder.h"
#include "platform/ui/status_bar_drawing.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace g = platform::graphics;

void prepareWindowsForDisplay() {
  assertMainThread();
  for (const auto& window : Application::sharedApplication().visibleWindows()) window->prepareSubtreeForDisplay();
}

void renderScreen(g::Context& context) {
  for (const auto& window : Application::sharedApplication().visibleWindows()) {
    detail::renderLayer(*window->layer(), context, detail::RenderOptions{});
  }
}

void renderLayerTree(const Layer& root, g::Context& context) {
  detail::renderLayer(root, context, detail::RenderOptions{});
}

g::Image Display::render() {
  assertMainThread();
  detail::finishDueAnimations();
  prepareWindowsForDisplay();
  g::Context context(size(), scale(), true);
  context.setFillColor(g::kBlackColor);
  // Any area no window covers comes out black.
  context.fillRect(g::makeRect(0, 0, size().width, size().height));
  renderScreen(context);
  if (drawsStatusBar_) drawStatusBar(context, size().width);
  return context.makeImage();
}

void Display::typeText(const std::string& text) {
  assertMainThread();
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  if (!input) return;
  // Each line break is the return key, so that inputs that end editing on
  // return see it.
  std::string pending;
  for (char c : text) {
    if (c == '\n') {
      if (!pending.empty()) input->insertText(pending);
      pending.clear();
      pressKey(Key::Return);
      // The return may end editing and move the first responder, so it is looked up again. For
      // "ab\ncd", "ab" goes to the first input and "cd" to whichever input responds after Return;
      // with none, the rest is dropped.
      input = dynamic_cast<TextInput*>(firstResponder().get());
      if (!input) return;
    } else {
      pending.push_back(c);
    }
  }
  if (!pending.empty()) input->insertText(pending);
}

void Display::pressKey(Key key) {
  assertMainThread();
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  if (!input) return;
  // The input's own handling comes first; otherwise Return inserts a newline, Backspace deletes
  // backward, and any other key does nothing.
  if (input->handleKey(key)) return;
  if (key == Key::Return) input->insertText("\n");
  else if (key == Key::Backspace) input->deleteBackward();
}

}  // namespace platform::ui
