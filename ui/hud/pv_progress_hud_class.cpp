// The class interface of the HUD: defaults filled in, single images wrapped,
// and every operation moved to the main thread (views live there; a call
// from another thread waits until the main thread has run it).

#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "ui/hud/pv_progress_hud.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace threads = platform::threads;

namespace {

using Images = PVProgressHUD::Images;

// A null image is no list at all, so the box shows no custom image.
Images wrap(g::Image image) {
  if (image.isNull()) return {};
  // A non-null image becomes a one-element list.
  return {std::move(image)};
}

// Runs `work` on the main thread: at once when already there, otherwise
// synchronously through the main queue (the caller waits).
template <class F>
void onMainThread(F&& work) {
  // Work runs inline on the main thread. A synchronous dispatch onto the queue the caller is
  // already running would wait on itself.
  if (threads::RunLoop::isMainThread()) {
    work();
    return;
  }
  // Because the caller waits, lambdas that capture arguments by reference stay valid for as long
  // as the work runs.
  threads::DispatchQueue::main()->sync(std::forward<F>(work));
}

}  // namespace

void PVProgressHUD::setPresentationStyle(PVProgressHUDPresentationStyle style) {
  onMainThread([style] { sharedHUD()->setHUDPresentationStyle(style); });
}

void PVProgressHUD::setDisplayStyle(PVProgressHUDDisplayStyle style) {
  onMainThread([style] { sharedHUD()->hud()->setDisplayStyle(style); });
}

void PVProgressHUD::setProgressViewClass(PVProgressViewClass cls) {
  // The class is moved out of the captured parameter; this is valid only because onMainThread
  // returns after the work is done.
  onMainThread([&] { sharedHUD()->setHUDProgressViewClass(std::move(cls)); });
}

// --- Show family ---

void PVProgressHUD::show() { showWithTitle(std::nullopt, std::nullopt); }
// A missing title or status is passed as nullopt.
void PVProgressHUD::showWithTitle(Text title) { showWithTitle(std::move(title), std::nullopt); }
void PVProgressHUD::showWithStatus(Text status) { showWithTitle(std::nullopt, std::move(status)); }

void PVProgressHUD::showWithTitle(Text title, Text status) {
  showWithTitle(std::move(title), std::move(status), Closure{}, Images{});
}

void PVProgressHUD::showWithTitle(Text title, Text status, g::Image image) {
  showWithTitle(std::move(title), std::move(status), Closure{}, std::move(image));
}

void PVProgressHUD::showWithTitle(Text title, Text status, Images images) {
  showWithTitle(std::move(title), std::move(status), Closure{}, std::move(images));
}

void PVProgressHUD::showWithTitle(Text title, Text status, Closure cancelBlock) {
  showWithTitle(std::move(title), std::move(status), std::move(cancelBlock), Images{});
}

void PVProgressHUD::showWithTitle(Text title, Text status, Closure cancelBlock, g::Image image) {
  showWithTitle(std::move(title), std::move(status), std::move(cancelBlock), wrap(std::move(image)));
}

void PVProgressHUD::showWithTitle(Text title, Text status, Closure cancelBlock, Images images) {
  showWithTitle(std::move(title), std::move(status), Text{}, std::move(cancelBlock), std::move(images));
}

void PVProgressHUD::showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock) {
  showWithTitle(std::move(title), std::move(status), std::move(confirmationMessage), std::move(cancelBlock),
                Images{});
}

void PVProgressHUD::showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                                  g::Image image) {
  showWithTitle(std::move(title), std::move(status), std::move(confirmationMessage), std::move(cancelBlock),
                wrap(std::move(image)));
}

// Every showWithTitle overload ends here. The box is marked indeterminate before it is shown, and
// all arguments are moved on the main thread.
void PVProgressHUD::showWithTitle(Text title, Text status, Text confirmationMessage, Closure cancelBlock,
                                  Images images) {
  onMainThread([&] {
    auto shared = sharedHUD();
    shared->hud()->setIndeterminate(true);
    shared->showHUDWithTitle(std::move(title), std::move(status), std::move(confirmationMessage),
                             std::move(cancelBlock), std::move(images));
  });
}

void PVProgressHUD::updateStatus(Text status) { updateTitle(std::nullopt, std::move(status)); }

// Re-shows the box with a new status and, if given, a new title. It keeps the box's title, images,
// confirmation message and cancel block. The nested showWithTitle runs inline because this already
// runs on the main thread.
void PVProgressHUD::updateTitle(Text title, Text status) {
  onMainThread([&] {
    auto shared = sharedHUD();
    const auto& box = shared->hud();
    // An empty or absent title keeps the one the box shows.
    Text keptTitle = title ? std::move(title) : box->titleText();
    Images images;
    // A running animation list is preferred over a single image; with neither, no images are
    // passed.
    if (!box->animationImages().empty()) {
      images = box->animationImages();
    } else if (!box->image().isNull()) {
      images = {box->image()};
    }
    showWithTitle(std::move(keptTitle), std::move(status), shared->confirmationMessage(), shared->cancelBlock(),
                  std::move(images));
  });
}

// --- Determinate progress ---

void PVProgressHUD::showDeterminateProgressWithTitle(Text title, Text status) {
  // Determinate progress starts with no confirmation message and no cancel block.
  showDeterminateProgressWithTitle(std::move(title), std::move(status), std::nullopt, Closure{});
}

void PVProgressHUD::showDeterminateProgressWithTitle(Text title, Text status, Text confirmationMessage,
                                                     Closure cancelBlock) {
  onMainThread([&] {
    sharedHUD()->showDeterminateProgressWithTitle(std::move(title), std::move(status),
                                                  std::move(confirmationMessage), std::move(cancelBlock), Images{});
  });
}

void PVProgressHUD::updateProgress(double progress) { updateProgress(progress, std::nullopt, std::nullopt); }

void PVProgressHUD::updateProgress(double progress, Text status) {
  updateProgress(progress, std::move(status), std::nullopt);
}

// The status comes before the title here, the reverse of showWithTitle.
void PVProgressHUD::updateProgress(double progress, Text status, Text title) {
  onMainThread([&] { sharedHUD()->updateHUDProgress(progress, std::move(status), std::move(title)); });
}

// --- Dismissals ---

void PVProgressHUD::dismissWithError(Text status) { dismissWithError(std::move(status), Text{}); }

// kPVHudDefaultDismissDelay is the delay when none is given.
void PVProgressHUD::dismissWithError(Text status, Text title) {
  dismissWithError(std::move(status), std::move(title), kPVHudDefaultDismissDelay);
}

void PVProgressHUD::dismissWithError(Text status, double delay) {
  dismissWithError(std::move(status), Text{}, delay);
}

// dismissWithCompletionState takes the title before the status, so the arguments are swapped on
// the way in.
void PVProgressHUD::dismissWithError(Text status, Text title, double delay) {
  onMainThread([&] {
    sharedHUD()->dismissWithCompletionState(PVProgressHUDCompletionState::Error, std::move(title),
                                            std::move(status), delay);
  });
}

void PVProgressHUD::dismissWithSuccess(Text status) { dismissWithSuccess(std::move(status), Text{}); }

void PVProgressHUD::dismissWithSuccess(Text status, Text title) {
  dismissWithSuccess(std::move(status), std::move(title), kPVHudDefaultDismissDelay);
}

void PVProgressHUD::dismissWithSuccess(Text status, Text title, double delay) {
  onMainThread([&] {
    sharedHUD()->dismissWithCompletionState(PVProgressHUDCompletionState::Success, std::move(title),
                                            std::move(status), delay);
  });
}

void PVProgressHUD::dismissAfterDelay(double delay) {
  // The delay is captured by value.
  onMainThread([delay] { sharedHUD()->dismissHUDAfterDelay(delay); });
}

void PVProgressHUD::dismiss() {
  onMainThread([] { sharedHUD()->dismissHUD(); });
}

// --- The older family ---

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status) {
  // The older family fills in an empty confirmation message, no cancel block and no images.
  showProgressWithStyle(style, std::move(title), std::move(status), Text{}, Closure{}, Images{});
}

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                          g::Image image) {
  showProgressWithStyle(style, std::move(title), std::move(status), Text{}, Closure{}, wrap(std::move(image)));
}

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                          Images images) {
  showProgressWithStyle(style, std::move(title), std::move(status), Text{}, Closure{}, std::move(images));
}

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                          Text confirmationMessage, Closure cancelBlock) {
  showProgressWithStyle(style, std::move(title), std::move(status), std::move(confirmationMessage),
                        std::move(cancelBlock), Images{});
}

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                          Text confirmationMessage, Closure cancelBlock, g::Image image) {
  showProgressWithStyle(style, std::move(title), std::move(status), std::move(confirmationMessage),
                        std::move(cancelBlock), wrap(std::move(image)));
}

void PVProgressHUD::showProgressWithStyle(PVProgressHUDProgressStyle style, Text title, Text status,
                                          Text confirmationMessage, Closure cancelBlock, Images images) {
  // The progress style is set before showing. Unlike showWithTitle, this path does not mark the
  // box indeterminate.
  onMainThread([&] {
    auto shared = sharedHUD();
    shared->setProgressStyle(style);
    shared->showHUDWithTitle(std::move(title), std::move(status), std::move(confirmationMessage),
                             std::move(cancelBlock), std::move(images));
  });
}

}  // namespace courier::hud
