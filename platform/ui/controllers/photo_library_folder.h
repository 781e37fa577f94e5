#pragma once

// The folder the photo library (相册) shows: $COURIER_PHOTO_LIBRARY when
// set; else the desktop's pictures folder as the XDG user folders name it
// (~/图片 in a Chinese session); else ~/Pictures. Empty without a home.
// Any thread.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

std::string photoLibraryFolder();

// How far the library's walk goes: a desktop files screenshots and imported
// photos in subfolders (by date, by importer), but a pictures folder may
// also hold a whole disk's worth of tree.
struct PhotoLibraryLimits {
  int depth = 4;                      // subfolder levels below the folder
  std::size_t pictures = 5000;        // the newest this many are shown
  std::size_t entries = 100000;       // folder entries looked at in all
};

// The pictures of a library folder and its subfolders, as paths relative
// to it ("Screenshots/a.png"), newest first by the time each was taken
// (a JPEG's Exif DateTimeOriginal) or else last modified; equal times by
// path. Symbolic links, to files or folders, are not followed; hidden
// files and folders are left out.
std::vector<std::string> photoLibraryPictures(const std::string& folder, const PhotoLibraryLimits& limits = {});

// Whether `name` is a path photoLibraryPictures could have given for
// `folder`: relative, within the depth, no "." or ".." part, no part a link.
bool isPhotoLibraryPicturePath(const std::string& folder, const std::string& name,
                               const PhotoLibraryLimits& limits = {});

// Whether a file name is a picture's the library offers (by extension).
bool isPhotoLibraryPictureFile(const std::string& fileName);

// The time a JPEG's Exif DateTimeOriginal says it was taken, read as local
// time; none for other files or without the tag.
std::optional<std::time_t> photoTakenTime(const std::string& path);

}  // namespace platform::ui
