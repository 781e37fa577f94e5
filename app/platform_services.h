// What the running application plugs into the platform at start-up, so that
// the facilities a person meets are real ones: the desktop's URL handlers
// behind Application::openURL (and with it the telephone helper), the camera
// beside the photo library in the image picker, the engine's login sheet for
// requests that need credentials nobody supplied, and the camera handed back
// while the application is in the background. Tests that want none of this
// (no desktop handler may be launched from a test) simply do not call it.
// Main thread; once at start-up (a second call changes nothing).
#pragma once

namespace courier::app {

void installPlatformServices();

}  // namespace courier::app
