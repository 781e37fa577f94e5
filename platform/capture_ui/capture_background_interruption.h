// What a phone does with the camera when the application leaves the
// foreground: every running capture session is interrupted when the
// application enters the background, and the interruption ends when it
// comes back (sessions and their readers hear both through the sessions'
// notifications). Installed once at start-up; main thread.
#pragma once

namespace platform::device {

// Idempotent: the second and later calls change nothing.
void installCaptureBackgroundInterruption();

}  // namespace platform::device
