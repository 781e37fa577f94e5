#include "platform/net/input_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/stream_error.h"

namespace platform::net {

namespace {

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(std::string bytes) : bytes_(std::move(bytes)) {}
  bool open() override { return true; }
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    std::size_t count = std::min(maxLength, bytes_.size() - offset_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return static_cast<std::int64_t>(count);
  }
  bool hasBytesAvailable() const override { return offset_ < bytes_.size(); }
  void close() override {}
  std::optional<base::Error> error() const override { return std::nullopt; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

class FileInputStream final : public InputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  ~FileInputStream() override { close(); }
  bool open() override {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = makePOSIXError(errno);
      return false;
    }
    return true;
  }
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (fd_ < 0) {
      if (!error_) error_ = makePOSIXError(EBADF);
      return -1;
    }
    while (true) {
      ssize_t n = ::read(fd_, buffer, maxLength);
      if (n >= 0) {
        atEnd_ = n == 0;
        return n;
      }
      if (errno == EINTR) continue;
      error_ = makePOSIXError(errno);
      return -1;
    }
  }
  bool hasBytesAvailable() const override { return fd_ >= 0 && !atEnd_; }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::optional<base::Error> error() const override { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool atEnd_ = false;
  std::optional<base::Error> error_;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withData(std::string bytes) {
  return std::make_shared<DataInputStream>(std::move(bytes));
}

std::shared_ptr<InputStream> InputStream::withFile(std::string path) {
  return std::make_shared<FileInputStream>(std::move(path));
}

}  // namespace platform::net
