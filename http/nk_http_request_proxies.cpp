// Choosing the proxy before connecting: the caller's, the system's, or the
// answer of a proxy auto-configuration script (fetched, discovered or read
// from a file) that the platform's resolver gives. A script that cannot be
// had, fails or times out sends the request direct.

#include "http/nk_http_request.h"
#include "platform/base/strings.h"
#include "platform/base/encoding.h"
#include "platform/net/proxy_script_resolver.h"
#include "platform/net/proxy_settings.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "platform/threads/timer.h"

namespace courier::http {

using platform::net::ProxyEntry;

namespace {

// A proxy script is a few kilobytes; anything far larger is not one (the
// resolver caps fetched scripts the same).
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
    if (live_) live_->readStream.reset();
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType, nk_error_text::kProxyInformation));
    return false;
  }
  const ProxyEntry& first = *proxy;
  if (first.discoverAutoConfiguration) {
    askProxyScript(platform::net::ProxyScriptSource{.discover = true});
    return false;
  }
  if (first.autoConfigurationUrl) {
    PACurl_ = first.autoConfigurationUrl;
    fetchPACFile();
    return false;
  }
  if (first.type == platform::net::kProxyTypeAutoConfigurationJavaScript) {
    askProxyScript(platform::net::ProxyScriptSource{.text = first.autoConfigurationScript});
    return false;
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
  // Fetched, kept and run by the platform's resolver, away from this
  // thread; another scheme is answered direct there.
  askProxyScript(platform::net::ProxyScriptSource{.url = pac});
}

// The request's thread. The answer comes on the resolver's thread and is
// taken up in a step of this request's own, on its loop and in its mode (a
// synchronous request's private one), so a cancel meanwhile is a step too.
void NKHTTPRequest::askProxyScript(platform::net::ProxyScriptSource source) {
  if (!url_) {
    startAfterProxyChoice();
    return;
  }
  // The request is not held on the resolver's thread: its last owner must
  // never let go of it there.
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  auto loop = requestLoop_ ? requestLoop_ : threadForRequest(*this).sharedRunLoop();
  std::string mode(runLoopMode_.empty() ? platform::threads::kDefaultRunLoopMode : runLoopMode_);
  auto ask = platform::net::askProxyFromScript(std::move(source), *url_, [weak, loop, mode](ProxyEntry entry) {
    platform::threads::performOnRunLoop(
        *loop,
        [weak, entry = std::move(entry)] {
          if (auto chosen = weak.lock()) chosen->proxyChosenByScript(entry);
        },
        false, {mode});
  });
  proxyScript().ask = std::move(ask);
}

void NKHTTPRequest::proxyChosenByScript(const ProxyEntry& entry) {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  // A request that stopped waiting (cancelled, failed) takes no answer.
  if (!proxyScript_ || !proxyScript_->ask) return;
  proxyScript_->ask.reset();
  if (!entry.isDirect()) takeProxy(entry);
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
  if (atEnd) {
    askProxyScript(platform::net::ProxyScriptSource{.text = scriptText(script)});
    return;
  }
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

// Any thread (a cancel, or the last owner letting go), cancelledLock held.
void NKHTTPRequest::stopPACFetch() {
  if (auto ask = proxyScript_ ? std::move(proxyScript_->ask) : nullptr) ask->cancel();
  closePACFileStream();
}

}  // namespace courier::http
