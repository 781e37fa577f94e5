/*
 * Schedules tile downloads. Each request becomes an operation pushed on the newest end of a
 * waiting deque, and a background thread moves operations from that end into an operation queue
 * whenever the queue has a free slot. The deque is guarded by stackMutex_ and the thread handle by
 * threadMutex_. The atomic startDownloading_ flag both gates that feeding and ends the thread's
 * loop. downloadWithURL switches downloading on, which starts the thread; cancelAllDownload
 * switches it off and cancels what waits and what runs.
 */
#include "map/tiles/dz_downloader.h"

#include "platform/threads/operation_queue.h"
#include "platform/threads/thread.h"

namespace courier::map {

namespace {
constexpr int kConcurrentDownloads = 2;
constexpr double kDownloadTimeout = 15;
constexpr double kIdlePoll = 1.0;
}  // namespace

DZDownloader& DZDownloader::sharedInstance() {
  // Lives as long as the process: no static destructor waits for its thread.
  static DZDownloader* shared = new DZDownloader();
  return *shared;
}

DZDownloader::DZDownloader() : queue_(platform::threads::OperationQueue::create("DZDownloader")) {
  queue_->setMaxConcurrentOperationCount(kConcurrentDownloads);
}

DZDownloader::~DZDownloader() {
  // Switching off first lets the scheduling loop end, so the join below can return.
  cancelAllDownload();
  std::unique_ptr<platform::threads::Thread> thread;
  {
    std::lock_guard lock(threadMutex_);
    // The handle is taken out under the lock and joined outside it, so threadMutex_ is not held
    // during the wait.
    thread = std::move(thread_);
  }
  if (thread) thread->join();
}

std::shared_ptr<DZDownloadOperation> DZDownloader::downloadWithURL(const platform::base::Url& url,
                                                                   DZDownloadOperation::ResultBlock resultBlock) {
  auto operation = std::make_shared<DZDownloadOperation>(platform::net::URLRequest(url, kDownloadTimeout),
                                                         std::move(resultBlock));
  std::shared_ptr<DZDownloadOperation> dropped;
  {
    std::lock_guard lock(stackMutex_);
    stack_.push_front(operation);
    // With 128 already waiting, the 129th push drops the oldest one, at the back.
    if (stack_.size() > kMaxWaiting) {
      dropped = stack_.back();
      stack_.pop_back();
    }
  }
  // Cancelled after stackMutex_ is released, so cancel work never runs while the deque is locked.
  if (dropped) dropped->cancel();
  setStartDownloading(true);
  return operation;
}

void DZDownloader::setStartDownloading(bool start) {
  // exchange returns the old value, so asking for the current state again does nothing. Switching
  // off only stores false, and the loop notices on its next pass.
  if (startDownloading_.exchange(start) == start) return;
  if (!start) return;
  std::lock_guard lock(threadMutex_);
  // A previous scheduling thread ends on its own once downloading went off.
  if (thread_) thread_->join();
  thread_ = std::make_unique<platform::threads::Thread>("DZDownloader", [this] { startDownloader(); });
}

void DZDownloader::startDownloader() {
  while (startDownloading_.load()) {
    bool empty;
    {
      std::lock_guard lock(stackMutex_);
      empty = stack_.empty();
    }
    if (empty) {
      platform::threads::Thread::sleepFor(kIdlePoll);
    } else {
      fetchDownloadOperation();
      // The queue may be full: give running downloads a moment.
      platform::threads::Thread::sleepFor(0.01);
    }
  }
}

void DZDownloader::fetchDownloadOperation() {
  // Free slots are the limit minus the queued operations; with 2 of 2 running that is 0 and
  // nothing is taken.
  if (queue_->maxConcurrentOperationCount() - static_cast<int>(queue_->operationCount()) < 1) return;
  // Checked again so that a cancel arriving between loop passes stops the feeding.
  if (!startDownloading_.load()) return;
  std::shared_ptr<DZDownloadOperation> operation;
  {
    std::lock_guard lock(stackMutex_);
    if (stack_.empty()) return;
    operation = stack_.front();
    stack_.pop_front();
  }
  queue_->addOperation(operation);
}

void DZDownloader::cancelAllDownload() {
  // Off first, so the scheduler stops moving operations into the queue while they are being
  // cancelled.
  startDownloading_.store(false);
  std::deque<std::shared_ptr<DZDownloadOperation>> waiting;
  {
    std::lock_guard lock(stackMutex_);
    waiting.swap(stack_);
  }
  for (const auto& operation : waiting) operation->cancel();
  queue_->cancelAllOperations();
}

std::size_t DZDownloader::waitingCount() const {
  std::lock_guard lock(stackMutex_);
  return stack_.size();
}

}  // namespace courier::map
