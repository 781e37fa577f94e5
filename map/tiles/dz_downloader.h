#pragma once

// DZDownloader: a download scheduler. New downloads go on top of a waiting
// stack (last in, first out; above 128 waiting, the oldest is cancelled and
// dropped) that a background thread feeds into an operation queue running
// two at a time, polling once a second while idle. Any thread. Not copyable.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "map/tiles/dz_download_operation.h"
#include "platform/base/url.h"

namespace platform::threads {
class OperationQueue;
class Thread;
}

namespace courier::map {

class DZDownloader {
 public:
  static constexpr std::size_t kMaxWaiting = 128;

  static DZDownloader& sharedInstance();
  DZDownloader();
  // Cancels everything and stops the scheduling thread.
  ~DZDownloader();
  DZDownloader(const DZDownloader&) = delete;
  DZDownloader& operator=(const DZDownloader&) = delete;

  // Queues a GET (15 s time-out) and switches downloading on; returns the
  // operation made for it.
  std::shared_ptr<DZDownloadOperation> downloadWithURL(const platform::base::Url& url,
                                                       DZDownloadOperation::ResultBlock resultBlock);
  bool startDownloading() const { return startDownloading_.load(); }
  // Switching on starts the scheduling thread; unchanged values are ignored.
  void setStartDownloading(bool start);
  // Off, the stack emptied, every queued operation cancelled.
  void cancelAllDownload();
  std::size_t waitingCount() const;

 private:
  void startDownloader();
  void fetchDownloadOperation();

  mutable std::mutex stackMutex_;
  std::deque<std::shared_ptr<DZDownloadOperation>> stack_;  // front: newest
  std::shared_ptr<platform::threads::OperationQueue> queue_;
  std::atomic<bool> startDownloading_{false};
  std::mutex threadMutex_;
  std::unique_ptr<platform::threads::Thread> thread_;
};

}  // namespace courier::map
