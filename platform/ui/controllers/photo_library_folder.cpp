/*
 * Finds the photo library folder, lists the pictures under it newest first, and checks that a name
 * handed back is one such a listing could hold. The listing walks the folder without following
 * links and is bounded by the limits on entries read, folder depth and pictures kept. A picture's
 * time is the date it was taken, read from a JPEG's Exif block, else its modification time. The
 * Exif reading takes a few small reads of the JPEG segments and walks the TIFF structure inside,
 * checking every offset against the buffer. isPhotoLibraryPicturePath applies the same depth,
 * hidden-name, extension and no-link rules to a single name.
 */
#include "platform/ui/controllers/photo_library_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/base/strings.h"

namespace platform::ui {

namespace fs = std::filesystem;

std::string photoLibraryFolder() {
  // A non-empty environment variable overrides everything, then the desktop's pictures folder from
  // GLib, then ~/Pictures. With no home either, the result is an empty string.
  if (const char* env = std::getenv("COURIER_PHOTO_LIBRARY"); env && *env) return env;
  const char* home = std::getenv("HOME");
  // xdg-user-dirs writes the home itself for a folder the user turned off.
  if (const gchar* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
      pictures && *pictures && !(home && std::string(pictures) == home)) {
    return pictures;
  }
  if (home && *home) return std::string(home) + "/Pictures";
  return {};
}

bool isPhotoLibraryPictureFile(const std::string& fileName) {
  std::string ext = base::asciiToLower(fs::path(fileName).extension().string());
  for (const char* known : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".heic", ".heif", ".bmp", ".tif", ".tiff"}) {
    if (ext == known) return true;
  }
  return false;
}

namespace {

bool isJpegName(const std::string& fileName) {
  std::string ext = base::asciiToLower(fs::path(fileName).extension().string());
  return ext == ".jpg" || ext == ".jpeg";
}

std::uint16_t read16(const std::uint8_t* p, bool little) {
  // Byte order comes from the TIFF header: bytes 12 34 read as 0x3412 little-endian and 0x1234
  // big-endian.
  return little ? std::uint16_t(p[0] | (p[1] << 8)) : std::uint16_t((p[0] << 8) | p[1]);
}

std::uint32_t read32(const std::uint8_t* p, bool little) {
  const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return little ? (b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)) : ((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
}

// The value offset of `tag` in the IFD at `ifd` of a TIFF structure, with
// its type and count; none when absent or out of bounds.
struct IfdEntry {
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // the value itself when it fits in four bytes, else its offset
};
std::optional<IfdEntry> findTag(const std::uint8_t* tiff, std::size_t size, bool little, std::uint32_t ifd,
                                std::uint16_t tag) {
  // The two-byte entry count must lie inside the buffer. Each 12-byte entry then holds tag, type,
  // count and value, and the scan stops at the first entry that would run past the end: an IFD at
  // 8 has entry i at 10 + 12i.
  if (ifd > size || size - ifd < 2) return std::nullopt;
  const std::uint16_t count = read16(tiff + ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
    if (entry + 12 > size) break;
    if (read16(tiff + entry, little) != tag) continue;
    return IfdEntry{read16(tiff + entry + 2, little), read32(tiff + entry + 4, little), read32(tiff + entry + 8, little)};
  }
  return std::nullopt;
}

// "YYYY:MM:DD HH:MM:SS" of an Exif payload's DateTimeOriginal, as local time.
std::optional<std::time_t> exifDateTimeOriginal(const std::uint8_t* d, std::size_t n) {
  if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return std::nullopt;
  const std::uint8_t* tiff = d + 6;
  const std::size_t size = n - 6;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return std::nullopt;
  // The tag found in the first IFD gives the offset of a second IFD, where the date tag is looked
  // up.
  const auto exifIfd = findTag(tiff, size, little, read32(tiff + 4, little), 0x8769);
  if (!exifIfd) return std::nullopt;
  const auto taken = findTag(tiff, size, little, exifIfd->value, 0x9003);
  // ASCII, 19 characters and the terminator, always past the entry itself.
  if (!taken || taken->type != 2 || taken->count < 19 || taken->value > size || size - taken->value < 19) {
    return std::nullopt;
  }
  const char* s = reinterpret_cast<const char*>(tiff + taken->value);
  int part[6];
  // Each pair is the offset and digit count of year, month, day, hour, minute and second in the
  // fixed-width text.
  static constexpr std::array<std::pair<int, int>, 6> kFields = {{{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}}};
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    int value = 0;
    for (int i = 0; i < kFields[f].second; ++i) {
      const char c = s[kFields[f].first + i];
      if (c < '0' || c > '9') return std::nullopt;  // also a blank "    :  :  " date
      value = value * 10 + (c - '0');
    }
    part[f] = value;
  }
  // These are range checks only; seconds up to 60 admit a leap second.
  if (part[0] < 1900 || part[1] < 1 || part[1] > 12 || part[2] < 1 || part[2] > 31 || part[3] > 23 || part[4] > 59 ||
      part[5] > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = part[0] - 1900;
  tm.tm_mon = part[1] - 1;
  tm.tm_mday = part[2];
  tm.tm_hour = part[3];
  tm.tm_min = part[4];
  tm.tm_sec = part[5];
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

bool readFully(int fd, std::uint8_t* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, buffer, size);
    // Interrupted reads are retried. End of file before size bytes, or any other error, fails.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= std::size_t(got);
  }
  return true;
}

// Reads the JPEG's segments up to the first Exif APP1 (or the image data):
// a few small reads, not the picture.
std::optional<std::time_t> jpegTakenTime(int fd) {
  std::uint8_t marker[4];
  if (!readFully(fd, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) return std::nullopt;
  for (int segments = 0; segments < 64; ++segments) {
    if (!readFully(fd, marker, 4) || marker[0] != 0xFF) return std::nullopt;
    const std::uint8_t type = marker[1];
    // Each segment header is FF, a type byte and a big-endian length that counts its own two
    // bytes: 00 10 gives 16, a 14-byte payload.
    const std::size_t length = std::size_t((marker[2] << 8) | marker[3]);
    if (type == 0xDA || type == 0xD9 || length < 2) return std::nullopt;
    if (type == 0xE1 && length - 2 >= 14) {
      std::vector<std::uint8_t> payload(length - 2);
      if (!readFully(fd, payload.data(), payload.size())) return std::nullopt;
      // An APP1 segment that is not Exif has already been read whole, so the loop moves on without
      // seeking.
      if (std::memcmp(payload.data(), "Exif\0\0", 6) == 0) return exifDateTimeOriginal(payload.data(), length - 2);
      continue;
    }
    if (::lseek(fd, off_t(length - 2), SEEK_CUR) < 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::time_t> photoTakenTime(const std::string& path) {
  if (!isJpegName(path)) return std::nullopt;
  // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open of a FIFO from
  // blocking. The fstat check then lets only regular files be read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::time_t> taken;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) taken = jpegTakenTime(fd);
  ::close(fd);
  return taken;
}

std::vector<std::string> photoLibraryPictures(const std::string& folder, const PhotoLibraryLimits& limits) {
  struct Picture {
    std::time_t time;
    std::string path;
  };
  std::vector<Picture> pictures;
  std::size_t entries = 0;
  // Depth first; entries are told apart by lstat, so no link is followed
  // and a link loop is never entered.
  struct Pending {
    fs::path relative;
    int depth;
  };
  std::vector<Pending> folders{{fs::path(), 0}};
  // entries counts every directory entry seen, hidden and skipped ones too, so a large tree is cut
  // off after limits.entries however few pictures it holds.
  while (!folders.empty() && entries < limits.entries) {
    Pending current = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    const fs::path absolute = current.relative.empty() ? fs::path(folder) : fs::path(folder) / current.relative;
    fs::directory_iterator it(absolute, fs::directory_options::skip_permission_denied, ec);
    for (fs::directory_iterator end; !ec && it != end && entries < limits.entries; it.increment(ec)) {
      ++entries;
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code statError;
      const fs::file_status status = it->symlink_status(statError);
      if (statError) continue;
      const fs::path relative = current.relative.empty() ? fs::path(name) : current.relative / name;
      if (fs::is_directory(status)) {
        // The root is depth 0, so with limits.depth 1 its subfolders are read but not theirs.
        if (current.depth < limits.depth) folders.push_back({relative, current.depth + 1});
      } else if (fs::is_regular_file(status) && isPhotoLibraryPictureFile(name)) {
        std::time_t time = 0;
        // The Exif date wins; otherwise the file's modification time is used, and 0 when even
        // lstat fails, which sorts the file last.
        if (auto taken = photoTakenTime(it->path().string())) {
          time = *taken;
        } else {
          struct stat st {};
          if (::lstat(it->path().c_str(), &st) == 0) time = st.st_mtim.tv_sec;
        }
        pictures.push_back({time, relative.string()});
      }
    }
  }
  auto newestFirst = [](const Picture& a, const Picture& b) {
    // Equal times fall back to the path, so every call gives the same order.
    return a.time != b.time ? a.time > b.time : a.path < b.path;
  };
  // With more pictures than limits.pictures, only the newest ones are sorted and kept: 5 found
  // with a limit of 2 keep the two newest, in order.
  if (pictures.size() > limits.pictures) {
    std::partial_sort(pictures.begin(), pictures.begin() + std::ptrdiff_t(limits.pictures), pictures.end(),
                      newestFirst);
    pictures.resize(limits.pictures);
  } else {
    std::sort(pictures.begin(), pictures.end(), newestFirst);
  }
  std::vector<std::string> paths;
  paths.reserve(pictures.size());
  for (auto& p : pictures) paths.push_back(std::move(p.path));
  return paths;
}

bool isPhotoLibraryPicturePath(const std::string& folder, const std::string& name, const PhotoLibraryLimits& limits) {
  const fs::path path(name);
  if (name.empty() || path.is_absolute() || !isPhotoLibraryPictureFile(path.filename().string())) return false;
  int parts = 0;
  fs::path walked(folder);
  for (const fs::path& part : path) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == ".." || s[0] == '.') return false;
    // A file at walk depth d has d + 1 parts, so with limits.depth 1 a/b.jpg passes and a/b/c.jpg
    // does not.
    if (++parts > limits.depth + 1) return false;
    walked /= part;
    struct stat st {};
    // Every component must exist and none may be a link, matching the walk, which follows no link.
    if (::lstat(walked.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  }
  // The path as the walk writes it: no doubled or trailing separators.
  return path.lexically_normal().string() == name;
}

}  // namespace platform::ui
