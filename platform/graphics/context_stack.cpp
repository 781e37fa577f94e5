/*
 * Keeps, for each thread, a stack of current drawing contexts and a stack of owned offscreen image
 * contexts. beginImageContext pushes a new image context onto both; endImageContext drops the
 * newest one and everything pushed above it, then destroys it. Popping or ending an empty stack
 * does nothing.
 */
#include <memory>
#include <vector>

#include "platform/graphics/context.h"

namespace platform::graphics {

namespace {

struct ThreadContexts {
  std::vector<Context*> current;
  // Owns the image contexts; current holds plain pointers to these and to contexts owned
  // elsewhere.
  std::vector<std::unique_ptr<Context>> imageContexts;
};

ThreadContexts& threadContexts() {
  thread_local ThreadContexts contexts;
  return contexts;
}

}  // namespace

void pushCurrentContext(Context* context) { threadContexts().current.push_back(context); }

void popCurrentContext() {
  auto& current = threadContexts().current;
  if (!current.empty()) current.pop_back();
}

Context* currentContext() {
  auto& current = threadContexts().current;
  return current.empty() ? nullptr : current.back();
}

void beginImageContext(Size size, bool opaque, double scale) {
  auto& t = threadContexts();
  t.imageContexts.push_back(std::make_unique<Context>(size, scale, opaque));
  t.current.push_back(t.imageContexts.back().get());
}

Image imageFromCurrentImageContext() {
  auto& t = threadContexts();
  if (t.imageContexts.empty()) return {};
  return t.imageContexts.back()->makeImage();
}

void endImageContext() {
  auto& t = threadContexts();
  if (t.imageContexts.empty()) return;
  Context* top = t.imageContexts.back().get();
  // Pop the image context together with anything pushed above it.
  for (auto it = t.current.rbegin(); it != t.current.rend(); ++it) {
    if (*it == top) {
      t.current.erase(std::next(it).base(), t.current.end());
      break;
    }
  }
  t.imageContexts.pop_back();
}

}  // namespace platform::graphics
