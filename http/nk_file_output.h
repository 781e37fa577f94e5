#pragma once

// A file opened for writing a request body or a download, truncating or
// appending. Writes go straight to the descriptor (no user-space buffer to
// lose on a crash). One thread at a time. Not copyable.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace courier::http {

class NKFileOutput {
 public:
  // nullptr-equivalent failure is reported through `error`.
  static std::unique_ptr<NKFileOutput> open(const std::string& path, bool append,
                                            platform::base::Error* error = nullptr);
  ~NKFileOutput();
  NKFileOutput(const NKFileOutput&) = delete;
  NKFileOutput& operator=(const NKFileOutput&) = delete;

  // Writes everything; false with an error on failure.
  bool write(const void* bytes, std::size_t length, platform::base::Error* error = nullptr);
  void close();
  const std::string& path() const { return path_; }

 private:
  NKFileOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Replaces `to` with `from` in one step (rename), so readers of `to` see the
// old file or the new one, never none and never a part. Across filesystems
// the file is first copied beside `to`. Any thread.
bool nkReplaceFile(const std::string& from, const std::string& to, platform::base::Error* error);

}  // namespace courier::http
