/*
 * Registers, once per process, two application notification observers: entering the background
 * interrupts every capture session, and returning to the foreground ends those interruptions.
 */
#include "platform/capture_ui/capture_background_interruption.h"

#include "platform/base/notification_center.h"
#include "platform/device/capture_session.h"
#include "platform/ui/views/application.h"

namespace platform::device {

void installCaptureBackgroundInterruption() {
  // A function-local static runs its initializer exactly once, even with concurrent first calls,
  // so repeated calls never register the observers twice.
  static const bool installed = [] {
    auto& center = base::NotificationCenter::defaultCenter();
    // Tagged with the function's own address: it lives as long as the process.
    const void* owner = reinterpret_cast<const void*>(&installCaptureBackgroundInterruption);
    center.addObserver(owner, ui::kApplicationDidEnterBackgroundNotification, nullptr,
                       [](const base::Notification&) { CaptureSession::interruptAll(); });
    center.addObserver(owner, ui::kApplicationWillEnterForegroundNotification, nullptr,
                       [](const base::Notification&) { CaptureSession::endAllInterruptions(); });
    return true;
  }();
  (void)installed;
}

}  // namespace platform::device
