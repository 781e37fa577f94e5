// Choosing the proxy before connecting: the caller's, the system's, or the
// answer of a proxy auto-configuration script fetched over http(s) or read
// from a file. A script that cannot be fetched, fails or times out sends
// the request direct.

#include "http/nk_connection_pool.h"
#include "http/nk_http_request.h"
#include "platform/base/strings.h"
#include "platform/base/encoding.h"
#include "platform/net/pac_script.h"
#include "platform/net/proxy_settings.h"
#include "platform/threads/operation_queue.h"
#include "platform/threads/perform.h"
#include "platform/threads/thread.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"

namespace courier::http {

using platform::net::ProxyEntry;

namespace {

// A proxy script is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxPACScriptBytes = 1024 * 1024;

// What a script file's stream gives per "bytes available".
constexpr std::size_t kPACReadChunkBytes = 16384;

// Hands a script file's stream events to its request.
class PACFileEvents final : public platform::net::InputStreamDelegate {
 public:
  explicit PACFileEvents(std::function<void(platform::net::StreamEvent)> handle) : handle_(std::move(handle)) {}
  void streamHandleEvent(platform::net::InputStream& /*stream*/, platform::net::StreamEvent event) override {
    handle_(event);
  }

 private:
  std::function<void(platform::net::StreamEvent)> handle_;
};

// Text of the script: UTF-8 when it is valid UTF-8, else read as Latin-1.
std::string scriptText(const std::string& bytes) {
  if (auto utf8 = platform::base::decodeText(bytes, platform::base::Encoding::UTF8)) return *utf8;
  return platform::base::decodeText(bytes, platform::base::Encoding::ISOLatin1).value_or(std::string());
}

}  // namespace

bool NKHTTPRequest::configureProxies() {
  if (isPACFileRequest_ || !proxyHost_.empty() || proxyPort_ != 0) return true;
  if (PACurl_) {
    fetchPACFile();
    return false;
  }
  if (!url_) return true;
  auto proxy = platform::net::proxyForUrl(*url_, platform::net::systemProxySettings());
  if (!proxy) {
    readStream_.reset();
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType, nk_error_text::kProxyInformation));
    return false;
  }
  const ProxyEntry& first = *proxy;
  if (first.autoConfigurationUrl) {
    PACurl_ = first.autoConfigurationUrl;
    fetchPACFile();
    return false;
  }
  if (first.type == platform::net::kProxyTypeAutoConfigurationJavaScript) {
    runPACScript(first.autoConfigurationScript);
    return true;
  }
  takeProxy(first);
  return true;
}

// Credentials inside the proxy's address answer its challenge unless the
// caller gave the request credentials of its own.
void NKHTTPRequest::takeProxy(const ProxyEntry& entry) {
  proxyHost_ = entry.host;
  proxyPort_ = entry.port;
  proxyType_ = entry.type;
  proxySocksVersion_ = entry.socksVersion;
  if (!entry.user.empty() && proxyUsername_.empty() && proxyPassword_.empty()) {
    proxyUsername_ = entry.user;
    proxyPassword_ = entry.password;
  }
}

void NKHTTPRequest::runPACScript(const std::optional<std::string>& script) {
  if (!script || !url_) return;
  auto result = platform::net::proxiesFromPacScript(*script, *url_);
  if (result.error || result.proxies.empty()) return;
  takeProxy(result.proxies.front());
}

void NKHTTPRequest::startAfterProxyChoice() {
  if (error_ || cancelled_) return;
  applyProxyAuthorizationHeader();
  startRequest();
}

void NKHTTPRequest::fetchPACFile() {
  const platform::base::Url& pac = *PACurl_;
  if (pac.isFileUrl()) {
    readPACFile(pac.filePath());
    return;
  }
  std::string scheme = platform::base::asciiToLower(pac.scheme());
  if (scheme != "http" && scheme != "https") {
    startAfterProxyChoice();
    return;
  }
  auto fetch = NKHTTPRequest::requestWithURL(pac);
  fetch->setIsPACFileRequest(true);
  fetch->setTimeOutSeconds(timeOutSeconds_);
  fetch->setDownloadCache(nullptr);
  fetch->setUseCookiePersistence(false);
  proxyScript().request = fetch;
  if (isSynchronous_) {
    // Runs in this thread's private mode, where a cancel of this request
    // from another thread is performed too: it stops the fetch through
    // proxyScript_ (stopPACFetch) and the wait below ends.
    fetch->startSynchronous();
    if (proxyScript_->request != fetch) return;  // stopped: this request was cancelled
    proxyScript_->request.reset();
    if (!fetch->error()) runPACScript(fetch->responseString());
    startAfterProxyChoice();
    return;
  }
  fetch->setQueuePriority(platform::threads::Operation::kQueuePriorityHigh);
  {
    // The script's request must not wait behind the requests that wait for it.
    std::lock_guard poolLock(NKConnectionPool::shared().lock());
    auto queue = sharedQueue();
    queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() + 1);
  }
  // The script's request reports on the network thread while holding its own
  // lock: the answer is taken up in a step of this request's own, so the two
  // locks are always taken in the same order (this request's first).
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  std::weak_ptr<NKHTTPRequest> weakFetch = fetch;
  auto loop = requestLoop_ ? requestLoop_ : threadForRequest(*this).sharedRunLoop();
  std::string mode(runLoopMode_.empty() ? platform::threads::kDefaultRunLoopMode : runLoopMode_);
  Closure done = [weak, weakFetch, loop, mode] {
    platform::threads::performOnRunLoop(
        *loop,
        [weak, weakFetch] {
          auto me = weak.lock();
          auto pac = weakFetch.lock();
          if (me && pac) me->finishedDownloadingPACFile(*pac);
        },
        false, {mode});
  };
  fetch->setCompletionBlock(done);
  fetch->setFailedBlock(done);
  fetch->startAsynchronous();
}

// The request's thread, after the script's request ended (either way).
void NKHTTPRequest::finishedDownloadingPACFile(NKHTTPRequest& pacRequest) {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  // A fetch this request stopped (it was cancelled) still reports.
  if (!proxyScript_ || proxyScript_->request.get() != &pacRequest) return;
  releasePACQueueSlot();
  std::optional<std::string> script;
  if (!pacRequest.error()) script = pacRequest.responseString();
  proxyScript_->request.reset();
  runPACScript(script);
  startAfterProxyChoice();
}

// Reads a local script through its stream's events on this request's loop
// and mode, so a slow source (a FIFO) never blocks the thread; the
// connection starts when the read ends, fails or times out.
void NKHTTPRequest::readPACFile(const std::string& path) {
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  auto& read = proxyScript();
  read.reader = std::make_shared<PACFileEvents>([weak](platform::net::StreamEvent event) {
    if (auto me = weak.lock()) me->handlePACFileEvent(event);
  });
  read.data.clear();
  read.stream = platform::net::InputStream::withFile(path);
  read.stream->setDelegate(read.reader);
  auto& loop = platform::threads::RunLoop::current();
  const std::string_view mode = runLoopMode_.empty() ? platform::threads::kDefaultRunLoopMode : runLoopMode_;
  read.stream->scheduleInRunLoop(loop, mode);
  read.loop = &loop;
  if (timeOutSeconds_ > 0) {
    read.timer = platform::threads::Timer::create(timeOutSeconds_, false, [weak](platform::threads::Timer&) {
      if (auto me = weak.lock()) me->handlePACFileEvent(platform::net::kStreamEventErrorOccurred);
    });
    loop.addTimer(read.timer, mode);
  }
  read.stream->open();
}

// The request's thread, from the script's stream or its time-out.
void NKHTTPRequest::handlePACFileEvent(platform::net::StreamEvent event) {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  if (!proxyScript_ || !proxyScript_->stream) return;
  if (event == platform::net::kStreamEventHasBytesAvailable) {
    std::uint8_t buffer[kPACReadChunkBytes];
    const std::int64_t count = proxyScript_->stream->read(buffer, sizeof buffer);
    if (count > 0) {
      proxyScript_->data.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
      if (proxyScript_->data.size() > kMaxPACScriptBytes) finishPACFileRead(false);
    }
    // The end or an error comes as an event of its own.
    return;
  }
  if (event == platform::net::kStreamEventEndEncountered) finishPACFileRead(true);
  if (event == platform::net::kStreamEventErrorOccurred) finishPACFileRead(false);
}

void NKHTTPRequest::finishPACFileRead(bool atEnd) {
  std::string script = std::move(proxyScript().data);
  closePACFileStream();
  if (atEnd) runPACScript(scriptText(script));
  startAfterProxyChoice();
}

void NKHTTPRequest::closePACFileStream() {
  if (!proxyScript_) return;
  auto& read = *proxyScript_;
  if (read.timer) read.timer->invalidate();
  read.timer.reset();
  if (auto stream = std::move(read.stream)) {
    stream->close();
    if (read.loop) {
      stream->removeFromRunLoop(*read.loop, runLoopMode_.empty() ? platform::threads::kDefaultRunLoopMode : runLoopMode_);
    }
  }
  read.loop = nullptr;
  read.reader.reset();
  read.data.clear();
  read.data.shrink_to_fit();
}

void NKHTTPRequest::releasePACQueueSlot() {
  std::lock_guard poolLock(NKConnectionPool::shared().lock());
  auto queue = sharedQueue();
  queue->setMaxConcurrentOperationCount(queue->maxConcurrentOperationCount() - 1);
}

// Any thread (a cancel, or the last owner letting go), cancelledLock held.
void NKHTTPRequest::stopPACFetch() {
  if (auto fetch = proxyScript_ ? std::move(proxyScript_->request) : nullptr) {
    // A synchronous fetch never widened the queue.
    if (!isSynchronous_) releasePACQueueSlot();
    fetch->cancel();
  }
  closePACFileStream();
}

}  // namespace courier::http
