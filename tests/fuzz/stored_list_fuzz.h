#pragma once

// Feeds arbitrary bytes, as files, to every reader of the property lists and
// archives the application keeps: the settings file, the keyring's fallback
// file, stored objects (and analytics logs, read the same way), and the
// download cache's stored headers. Each must refuse or read the file and
// return; none may crash, hang or build without bound. Shared by the
// libFuzzer target and the replay test. One thread at a time.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "http/nk_download_cache.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/device/protected_item_store.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

namespace stored_list_detail {

// A folder of the process's own, made once, emptied after each input and
// removed at exit.
inline const std::filesystem::path& scratchFolder() {
  struct Scratch {
    std::filesystem::path path;
    Scratch() {
      std::string pattern = (std::filesystem::temp_directory_path() / "stored-list-fuzz-XXXXXX").string();
      require(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
      path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

inline void writeInput(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace stored_list_detail

// Stored files are small; larger inputs only slow the search down.
inline constexpr std::size_t kMaxStoredListFuzzInput = 64 * 1024;

inline void exerciseStoredListReaders(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size > kMaxStoredListFuzzInput) return;
  const std::filesystem::path& folder = stored_list_detail::scratchFolder();

  // Settings, read when made: a damaged file is set aside, never fatal.
  stored_list_detail::writeInput(folder / "defaults.plist", data, size);
  { base::UserDefaults defaults(folder / "defaults.plist"); }

  // The keyring's fallback file: read, or set aside as damaged.
  stored_list_detail::writeInput(folder / "items.plist", data, size);
  auto secret = device::ProtectedItemStore::openFile((folder / "items.plist").string())->secret("s", "a");
  require(secret.ok() || secret.error().domain() == device::ProtectedItemErrorDomain,
          "keyring file error outside its domain");

  // Stored objects and analytics logs.
  stored_list_detail::writeInput(folder / "object", data, size);
  auto object = base::unarchiveFile(folder / "object");
  require(object.ok() || object.error().domain() == base::KeyedArchiveErrorDomain, "archive error outside its domain");

  // The download cache's headers of one URL.
  static const auto cache = [&] {
    auto made = std::make_shared<http::NKDownloadCache>();
    made->setStoragePath((folder / "cache").string());
    return made;
  }();
  static const base::Url url = *base::Url::parse("http://127.0.0.1/tile.png");
  const std::string key = (folder / "cache" / "PermanentStore").string() + "/" +
                          *http::NKDownloadCache::keyForURL(url) + ".cachedheaders";
  stored_list_detail::writeInput(key, data, size);
  (void)cache->cachedResponseHeadersForURL(url);

  std::error_code ignored;
  for (const auto& item : std::filesystem::directory_iterator(folder, ignored)) {
    if (item.path().filename() != "cache") std::filesystem::remove_all(item.path(), ignored);
  }
  std::filesystem::remove(key, ignored);
}

}  // namespace courier::fuzz
