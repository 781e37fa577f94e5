#pragma once

// Shared peers and helpers of the engine tests: one nginx and one scripted
// server per test binary (started on first use, on free loopback ports),
// a recording delegate, and running the main run loop until a request ends.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/nk_connection_pool.h"
#include "http/nk_http_request.h"
#include "http/nk_http_request_delegate.h"
#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/read_stream.h"
#include "platform/threads/run_loop.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace courier::http::testing {

using courier::testing::NginxServer;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;
using platform::base::Url;

inline Url url(const std::string& text) { return *Url::parse(text); }

// A file body whose bytes show their own offset, so a duplicated or
// misplaced range can never compare equal.
inline std::string patternBytes(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>((state >> 24) ^ (i & 0xff));
  }
  return bytes;
}

inline std::string nginxDirectives() {
  std::string d;
  for (int code : {301, 302, 303, 307}) {
    d += "location = /r" + std::to_string(code) + " { return " + std::to_string(code) + " /target.txt; }\n";
  }
  for (int hop = 1; hop <= 6; ++hop) {
    d += "location = /hop/" + std::to_string(hop) + " { return 302 /hop/" + std::to_string(hop + 1) + "; }\n";
  }
  d += "location = /hop/7 { return 200 \"end of chain\"; }\n";
  d += "location = /missing { return 404 \"missing\"; }\n";
  return d;
}

// Closes every parked connection. The engine keeps an idle connection for
// 60 s unless told otherwise, nginx drops it after 30 s: a test that took
// one over from an earlier test (a slow sanitizer run, a repeated run) would
// meet the silent retry, with its extra "started" report, by chance.
inline void closeParkedConnections() {
  std::vector<std::shared_ptr<platform::net::ReadStream>> parked;
  auto& pool = NKConnectionPool::shared();
  {
    std::lock_guard lock(pool.lock());
    auto& records = pool.records();
    for (auto it = records.begin(); it != records.end();) {
      if ((*it)->request) {
        ++it;
        continue;
      }
      if ((*it)->stream) parked.push_back((*it)->stream);
      it = records.erase(it);
    }
  }
  for (auto& stream : parked) stream->close();
}

// The peers, made once per test binary.
class Peers {
 public:
  static Peers& get() {
    static Peers* peers = new Peers();  // servers stop when the process ends
    return *peers;
  }
  bool ok() const { return nginx_ && scripted_; }
  NginxServer& nginx() { return *nginx_; }
  ScriptedServer& scripted() { return *scripted_; }
  const std::string& home() const { return home_.path(); }

 private:
  Peers() : home_("courier-http-home") {
    platform::base::AppFolders::setHomeForTesting(home_.path());
    std::string error;
    courier::testing::NginxOptions options;
    options.serverDirectives = nginxDirectives();
    nginx_ = NginxServer::start(options, &error);
    if (!nginx_) ADD_FAILURE() << "nginx: " << error;
    scripted_ = ScriptedServer::start(&error);
    if (!scripted_) ADD_FAILURE() << "scripted server: " << error;
    if (!nginx_) return;
    nginx_->writeDocument("target.txt", "target body");
    nginx_->writeDocument("data.bin", patternBytes(1000));
    NKHTTPRequest::setDefaultUserAgentString(std::string("EngineTests 1.0 (x86_64; Linux 6; en_US)"));
  }
  courier::testing::TempDir home_;
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<ScriptedServer> scripted_;
};

// Records every report with who made it, on the main thread.
class RecordingDelegate : public NKHTTPRequestDelegate {
 public:
  void requestStarted(NKHTTPRequest&) override { add("delegate:started"); }
  void requestDidReceiveResponseHeaders(NKHTTPRequest&, const NKHeaderDictionary&) override { add("delegate:headers"); }
  void requestFinished(NKHTTPRequest&) override { add("delegate:finished"); }
  void requestFailed(NKHTTPRequest& request) override {
    add("delegate:failed");
    std::lock_guard lock(mutex_);
    failures.push_back(request.error().value_or(platform::base::Error()));
  }
  void requestRedirected(NKHTTPRequest&) override { add("delegate:redirected"); }
  void requestWillRedirectToURL(NKHTTPRequest& request, const Url& target) override {
    add("delegate:willRedirect");
    if (confirmRedirects) request.redirectToURL(target);
  }
  bool respondsToRequestWillRedirectToURL() const override { return askAboutRedirects; }
  void requestDidReceiveData(NKHTTPRequest&, const std::string& data) override {
    std::lock_guard lock(mutex_);
    received += data;
    ++chunks;
  }
  bool respondsToRequestDidReceiveData() const override { return wantsData; }

  void add(const std::string& event) {
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread()) << event;
    std::lock_guard lock(mutex_);
    events.push_back(event);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return events;
  }
  int count(const std::string& event) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  bool askAboutRedirects = false;
  bool confirmRedirects = true;
  bool wantsData = false;
  std::mutex mutex_;
  std::vector<std::string> events;
  std::vector<platform::base::Error> failures;
  std::string received;
  int chunks = 0;
};

// Waits for events get deadlines a loaded two-core machine cannot reach;
// a passing wait ends at its event.
constexpr double kEventDeadlineSeconds = 60.0;
// The engine's idle time-out in tests that do not exercise it: long enough
// that a starved peer or network thread never trips it.
constexpr double kUnexercisedTimeOutSeconds = 300.0;

// Runs the main run loop until the request has finished (real time bound).
inline bool runUntilFinished(const std::shared_ptr<NKHTTPRequest>& request, double seconds = kEventDeadlineSeconds) {
  return platform::threads::RunLoop::main().runUntil([&] { return request->isFinished(); }, seconds);
}

inline bool runMainUntil(const std::function<bool()>& condition, double seconds = kEventDeadlineSeconds) {
  return platform::threads::RunLoop::main().runUntil(condition, seconds);
}

// Lets queued main-thread reports run.
inline void drainMain(double seconds = 0.1) {
  platform::threads::RunLoop::main().runUntil([] { return false; }, seconds);
}

// The header lines of a captured raw request, without the request line.
inline std::vector<std::string> headerLines(const std::string& raw) {
  std::vector<std::string> lines;
  std::size_t end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  std::size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    std::size_t next = head.find("\r\n", pos + 2);
    lines.push_back(head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2));
    pos = next;
  }
  return lines;
}

inline std::string requestLine(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }

inline std::string bodyOf(const std::string& raw) {
  std::size_t end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

inline std::optional<std::string> headerValue(const std::string& raw, const std::string& name) {
  for (const auto& line : headerLines(raw)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (platform::net::equalsIgnoringCase(line.substr(0, colon), name)) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return std::nullopt;
}

// Base fixture: peers up, cookie store empty, a fresh route table.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peers_ = &Peers::get();
    ASSERT_TRUE(peers_->ok()) << "the loopback peers could not be started";
    savedDefaultTimeOut_ = NKHTTPRequest::defaultTimeOutSeconds();
    NKHTTPRequest::setDefaultTimeOutSeconds(kUnexercisedTimeOutSeconds);
    platform::net::CookieStorage::shared().deleteAllCookies();
    NKHTTPRequest::setSessionCookies({});
    closeParkedConnections();
    scripted().clearRoutes();
    capturedBefore_ = scripted().capturedRequests().size();
  }
  void TearDown() override { NKHTTPRequest::setDefaultTimeOutSeconds(savedDefaultTimeOut_); }
  NginxServer& nginx() { return peers_->nginx(); }
  ScriptedServer& scripted() { return peers_->scripted(); }

  // Requests captured by the scripted server since this test began.
  std::vector<courier::testing::CapturedRequest> captured(std::size_t atLeast = 0,
                                                          double seconds = kEventDeadlineSeconds) {
    auto all = atLeast > 0 ? scripted().waitForCapturedRequests(capturedBefore_ + atLeast, seconds)
                           : scripted().capturedRequests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(capturedBefore_, all.size())), all.end()};
  }

  Peers* peers_ = nullptr;
  std::size_t capturedBefore_ = 0;
  double savedDefaultTimeOut_ = 10;
};

}  // namespace courier::http::testing
