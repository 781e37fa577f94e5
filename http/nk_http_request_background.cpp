// Background running time of a request that asks to continue while the
// application is in the background. Grants are asked for on the request's
// thread and given back on the main thread.
#include "http/nk_http_request.h"
#include "platform/device/background_tasks.h"
#include "platform/device/device.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::http {

using platform::device::BackgroundTasks;

bool NKHTTPRequest::isMultitaskingSupported() { return platform::device::Device::current().isMultitaskingSupported(); }

void NKHTTPRequest::beginBackgroundTaskIfAsked() {
  if (!shouldContinueWhenAppEntersBackground_ || !isMultitaskingSupported()) return;
  if (backgroundTask_.load() != BackgroundTasks::kInvalid) return;
  std::weak_ptr<NKHTTPRequest> weak = self();
  backgroundTask_ = BackgroundTasks::shared().begin([weak] {
    platform::threads::DispatchQueue::main()->async([weak] {
      auto me = weak.lock();
      if (!me) return;
      const auto held = me->backgroundTask_.exchange(BackgroundTasks::kInvalid);
      if (held == BackgroundTasks::kInvalid) return;
      BackgroundTasks::shared().end(held);
      me->cancel();
    });
  });
}

void NKHTTPRequest::endBackgroundTaskIfHeld() {
  if (!shouldContinueWhenAppEntersBackground_ || !isMultitaskingSupported()) return;
  std::shared_ptr<NKHTTPRequest> keep;
  try {
    keep = self();
  } catch (const std::bad_weak_ptr&) {
  }
  if (!keep) {
    // Going away: nothing is left to run on the main thread for it.
    const auto held = backgroundTask_.exchange(BackgroundTasks::kInvalid);
    if (held != BackgroundTasks::kInvalid) BackgroundTasks::shared().end(held);
    return;
  }
  platform::threads::DispatchQueue::main()->async([keep] {
    const auto held = keep->backgroundTask_.exchange(BackgroundTasks::kInvalid);
    if (held != BackgroundTasks::kInvalid) BackgroundTasks::shared().end(held);
  });
}

}  // namespace courier::http
