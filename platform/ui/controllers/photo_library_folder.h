#pragma once

// The folder the photo library (相册) shows: $COURIER_PHOTO_LIBRARY when
// set; else the desktop's pictures folder as the XDG user folders name it
// (~/图片 in a Chinese session); else ~/Pictures. Empty without a home.
// Any thread.

#include <string>

namespace platform::ui {

std::string photoLibraryFolder();

}  // namespace platform::ui
