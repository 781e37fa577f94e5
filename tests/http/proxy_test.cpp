// Proxies: Basic proxy authentication against tinyproxy's 407, SOCKS5
// through microsocks, SOCKS4a through a stand-in, and proxy
// auto-configuration scripts over http and from a file; a script that cannot
// be fetched, fails or names another scheme sends the request direct. The
// system's proxy comes from the variables or the desktop's settings (GIO's
// in-memory store in tests).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "tests/http/auth_test_support.h"
#include "platform/net/proxy_discovery.h"
#include "platform/net/proxy_script_resolver.h"
#include "platform/threads/operation_queue.h"
#include "tests/support/free_port.h"
#include "tests/support/system_proxy.h"

namespace courier::http::testing {
namespace {

using courier::testing::HttpProxyServer;
using courier::testing::rawHttpResponse;

class ProxyTest : public AuthTest {
 protected:
  static HttpProxyServer& proxy() {
    static std::unique_ptr<HttpProxyServer> server = [] {
      HttpProxyServer::Options options;
      options.user = "carrier";
      options.password = "proxypw";
      std::string error;
      auto started = HttpProxyServer::start(options, &error);
      if (!started) ADD_FAILURE() << "tinyproxy: " << error;
      return started;
    }();
    return *server;
  }

  std::string throughProxyScript() const {
    return "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + std::to_string(proxy().port()) +
           "\"; }";
  }

  std::shared_ptr<NKHTTPRequest> proxiedRequest(const std::string& path) {
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL(path)));
    request->setProxyUsername("carrier");
    request->setProxyPassword("proxypw");
    return request;
  }

  bool proxyLogMentions(const std::string& text) {
    return runMainUntil([&] { return proxy().log().find(text) != std::string::npos; }, 5.0);
  }
};

// The system's proxy for one test: the proxy variables and the desktop's
// settings start empty and are put back afterwards.
class SystemProxyTest : public ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    system_.emplace();
  }
  void TearDown() override {
    system_.reset();
    ProxyTest::TearDown();
  }
  std::optional<courier::testing::SystemProxyScope> system_;
};

TEST_F(SystemProxyTest, CredentialsInTheProxyAddressAnswerItsChallenge) {
  const std::string address = "http://carrier:proxypw@127.0.0.1:" + std::to_string(proxy().port());
  ::setenv("http_proxy", address.c_str(), 1);
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt?address-credentials")));
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
  EXPECT_EQ(1, request->proxyAuthenticationRetryCount());
  EXPECT_TRUE(proxyLogMentions("address-credentials"));
}

TEST_F(SystemProxyTest, Socks4ProxyIsSpokenToInSocks4a) {
  std::string error;
  courier::testing::SocksProxyServer::Options options;
  options.socks4Only = true;
  auto socks4 = courier::testing::SocksProxyServer::start(options, &error);
  ASSERT_TRUE(socks4) << error;
  for (const char* scheme : {"socks4", "socks4a"}) {
    SCOPED_TRACE(scheme);
    const std::string address = std::string(scheme) + "://127.0.0.1:" + std::to_string(socks4->port());
    ::setenv("all_proxy", address.c_str(), 1);
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ("target body", request->responseString());
  }
}

TEST_F(SystemProxyTest, DesktopAutomaticModeRunsItsScript) {
  scripted().setRoute("/desktop.pac", {ScriptStep::send(rawHttpResponse(200, {}, throughProxyScript()))});
  ASSERT_TRUE(system_->useDesktopScript(scripted().url("/desktop.pac")));
  auto request = proxiedRequest("/target.txt?desktop-script");
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
  EXPECT_EQ(proxy().port(), request->proxyPort());
  EXPECT_TRUE(proxyLogMentions("desktop-script"));
}

// Once the system's proxy (named by the variable, the desktop's settings or
// a script) has taken credentials, later requests through it send them
// before it asks.
TEST_F(SystemProxyTest, LaterRequestsSendTheSystemProxysCredentialsAtOnce) {
  const std::string address = "127.0.0.1:" + std::to_string(proxy().port());
  scripted().setRoute("/later.pac", {ScriptStep::send(rawHttpResponse(200, {}, throughProxyScript()))});
  struct Case {
    const char* name;
    std::function<void()> configure;
  } cases[] = {
      {"variable", [&] { ::setenv("http_proxy", ("http://" + address).c_str(), 1); }},
      {"desktop",
       [&] {
         ::unsetenv("http_proxy");
         ASSERT_TRUE(system_->useDesktopProxy("127.0.0.1", proxy().port()));
       }},
      {"script", [&] { ASSERT_TRUE(system_->useDesktopScript(scripted().url("/later.pac"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.configure();
    const std::string tag = std::to_string(&c - cases);
    auto first = proxiedRequest("/target.txt?first=" + tag);
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error()->description();
    EXPECT_EQ(proxy().port(), first->proxyPort());

    auto later = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt?later=" + tag)));
    later->startSynchronous();
    ASSERT_FALSE(later->error()) << later->error()->description();
    EXPECT_EQ("target body", later->responseString());
    EXPECT_EQ(proxy().port(), later->proxyPort());
    EXPECT_EQ(0, later->proxyAuthenticationRetryCount());  // no 407 on the way
    EXPECT_TRUE(proxyLogMentions("later=" + tag));
  }
}

TEST_F(ProxyTest, BasicProxyAuthenticationAnswersThe407) {
  auto request = proxiedRequest("/target.txt");
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(proxy().port());
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
  EXPECT_EQ("Basic", request->proxyAuthenticationScheme());
  EXPECT_EQ(1, request->proxyAuthenticationRetryCount());
  ASSERT_TRUE(request->proxyCredentials());

  // Remembered for the proxy: the next request goes through at once.
  auto again = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  again->setProxyHost("127.0.0.1");
  again->setProxyPort(proxy().port());
  again->startSynchronous();
  ASSERT_FALSE(again->error()) << again->error()->description();
  EXPECT_EQ(0, again->proxyAuthenticationRetryCount());
}

// A 407 answering CONNECT is the one refusal of a tunnel that reaches the
// request: it authenticates to the proxy and the tunnel opens.
TEST_F(ProxyTest, TunnelAnswersTheProxysChallenge) {
  auto request = NKHTTPRequest::requestWithURL(url(auth_->httpsURL("/open.txt")));
  request->setValidatesSecureCertificate(false);  // a self-signed test certificate
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(proxy().port());
  request->setProxyUsername("carrier");
  request->setProxyPassword("proxypw");
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("open to all", request->responseString());
  EXPECT_EQ(1, request->proxyAuthenticationRetryCount());
  EXPECT_TRUE(proxyLogMentions("CONNECT"));
}

TEST_F(ProxyTest, ProxyRefusalWithoutCredentialsOrWithWrongOnesFails) {
  for (const char* password : {"", "wrong"}) {
    SCOPED_TRACE(password);
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    request->setProxyHost("127.0.0.1");
    request->setProxyPort(proxy().port());
    request->setProxyUsername("carrier");
    request->setProxyPassword(password);
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKAuthenticationErrorType, request->error()->code());
    // tinyproxy answers wrong credentials with its own 401 page.
    if (*password == '\0') {
      EXPECT_EQ(407, request->responseStatusCode());
    }
  }
}

TEST_F(ProxyTest, DelegateSuppliesProxyCredentials) {
  auto delegate = std::make_shared<CredentialsDelegate>();
  delegate->user = "carrier";
  delegate->password = "proxypw";
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(proxy().port());
  request->setDelegate(delegate);
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(1, delegate->count("delegate:proxyAuthenticationNeeded"));
}

TEST_F(ProxyTest, Socks5ProxyCarriesTheRequest) {
  std::string error;
  auto socks = courier::testing::SocksProxyServer::start(&error);
  ASSERT_TRUE(socks) << error;
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  request->setProxyHost("127.0.0.1");
  request->setProxyPort(socks->port());
  request->setProxyType(NKProxyTypeSOCKS);
  request->startSynchronous();
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
}

TEST_F(ProxyTest, AutoConfigurationScriptChoosesTheProxy) {
  courier::testing::TempDir dir("courier-pac");
  std::string file = dir.writeFile("proxy.pac", throughProxyScript());
  scripted().setRoute("/proxy.pac", {ScriptStep::send(rawHttpResponse(
                                        200, {{"Content-Type", "application/x-ns-proxy-autoconfig"}}, throughProxyScript()))});
  struct Case {
    const char* name;
    std::string pac;
    bool synchronous;
  } cases[] = {{"file", Url::fileUrl(file).absoluteString(), false},
               {"file synchronous", Url::fileUrl(file).absoluteString(), true},
               {"http asynchronous", scripted().url("/proxy.pac"), false},
               {"http synchronous", scripted().url("/proxy.pac"), true}};
  int queueWidth = NKHTTPRequest::sharedQueue()->maxConcurrentOperationCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/target.txt?pac=") + std::to_string(&c - cases);
    auto request = proxiedRequest(path);
    request->setPACurl(url(c.pac));
    if (c.synchronous) {
      request->startSynchronous();
    } else {
      request->startAsynchronous();
      ASSERT_TRUE(runUntilFinished(request));
    }
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ("target body", request->responseString());
    EXPECT_EQ("127.0.0.1", request->proxyHost());
    EXPECT_EQ(proxy().port(), request->proxyPort());
    EXPECT_TRUE(proxyLogMentions(path));
  }
  EXPECT_EQ(queueWidth, NKHTTPRequest::sharedQueue()->maxConcurrentOperationCount());
}

// A script file that is a FIFO is read as its writer sends it, through the
// stream's events on the request's thread, which it never holds up.
TEST_F(ProxyTest, AutoConfigurationScriptFromAFIFOIsReadAsItArrives) {
  courier::testing::TempDir dir("courier-pac");
  const std::string fifo = dir.file("proxy.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto request = proxiedRequest("/target.txt?pac=fifo");
  request->setPACurl(url(Url::fileUrl(fifo).absoluteString()));
  request->startAsynchronous();
  int writer = -1;  // opens once the request has opened its end
  ASSERT_TRUE(runMainUntil([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
  const std::string script = throughProxyScript();
  const std::size_t half = script.size() / 2;
  ASSERT_EQ(::write(writer, script.data(), half), static_cast<ssize_t>(half));
  EXPECT_FALSE(request->isFinished());
  ASSERT_EQ(::write(writer, script.data() + half, script.size() - half), static_cast<ssize_t>(script.size() - half));
  ::close(writer);
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
  EXPECT_EQ(proxy().port(), request->proxyPort());
  EXPECT_TRUE(proxyLogMentions("/target.txt?pac=fifo"));
}

// Descriptors of this process open on `path`.
int descriptorsOn(const std::string& path) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

// A request cancelled while its script is on its way stops the fetch: the
// script's request ends at once (it leaves the shared queue), the queue's
// width is back, and a script file's descriptor is closed.
TEST_F(ProxyTest, CancellingWhileTheScriptIsFetchedStopsTheFetch) {
  courier::testing::TempDir dir("courier-pac");
  const std::string fifo = dir.file("silent.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  scripted().setRoute("/held.pac", {ScriptStep::hold("held-pac")});
  auto queue = NKHTTPRequest::sharedQueue();
  const int queueWidth = queue->maxConcurrentOperationCount();
  struct Case {
    const char* name;
    std::string pac;
  } cases[] = {{"http", scripted().url("/held.pac")}, {"fifo", Url::fileUrl(fifo).absoluteString()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = scripted().capturedRequests().size();
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    request->setPACurl(url(c.pac));
    request->setTimeOutSeconds(120);  // nothing ends the wait but the cancel
    request->startAsynchronous();
    if (&c == cases) {
      ASSERT_EQ(scripted().waitForCapturedRequests(before + 1).size(), before + 1);
    } else {
      ASSERT_TRUE(runMainUntil([&] { return descriptorsOn(fifo) == 1; }));
    }
    request->cancel();
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKRequestCancelledErrorType, request->error()->code());
    request.reset();
    EXPECT_TRUE(runMainUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_EQ(queueWidth, queue->maxConcurrentOperationCount());
    EXPECT_EQ(0, descriptorsOn(fifo));
  }
  scripted().release("held-pac");
}

// A synchronous request waiting for a script that never comes is cancelled
// from another thread: it returns at once, cancelled, and its fetch ends.
TEST_F(ProxyTest, CancellingASynchronousRequestStopsItsScriptFetch) {
  scripted().setRoute("/held-sync.pac", {ScriptStep::hold("held-sync-pac")});
  const std::size_t before = scripted().capturedRequests().size();
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  request->setPACurl(url(scripted().url("/held-sync.pac")));
  request->setTimeOutSeconds(120);  // nothing ends the wait but the cancel
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    request->startSynchronous();
    returned = true;
  });
  ASSERT_EQ(scripted().waitForCapturedRequests(before + 1).size(), before + 1);
  std::thread canceller([&] { request->cancel(); });
  const bool returnedAfterCancel = runMainUntil([&] { return returned.load(); });
  scripted().release("held-sync-pac");  // lets a failing run end
  canceller.join();
  caller.join();
  ASSERT_TRUE(returnedAfterCancel);
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKRequestCancelledErrorType, request->error()->code());
  EXPECT_EQ("", request->proxyHost());
}

TEST_F(ProxyTest, UnusableAutoConfigurationGoesDirect) {
  courier::testing::TempDir dir("courier-pac");
  scripted().setRoute("/throws.pac", {ScriptStep::send(rawHttpResponse(200, {}, "function FindProxyForURL() { throw 1; }"))});
  scripted().setRoute("/missing.pac", {ScriptStep::send(rawHttpResponse(404, {}, "no"))});
  scripted().setRoute("/silent.pac", {ScriptStep::sleep(30)});
  scripted().setRoute("/loops.pac", {ScriptStep::send(rawHttpResponse(200, {}, "function FindProxyForURL() { for(;;){} }"))});
  struct Case {
    const char* name;
    std::string pac;
  } cases[] = {
      {"script throws", scripted().url("/throws.pac")},
      {"script loops", scripted().url("/loops.pac")},
      {"not found", scripted().url("/missing.pac")},
      {"cannot connect", "http://127.0.0.1:" + std::to_string(courier::testing::pickFreePort()) + "/x.pac"},
      {"times out", scripted().url("/silent.pac")},
      {"no such file", Url::fileUrl(dir.file("absent.pac")).absoluteString()},
      {"other scheme", "ftp://127.0.0.1/proxy.pac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    request->setPACurl(url(c.pac));
    request->setTimeOutSeconds(4);  // the script's fetch ends at its own deadline, 5 s
    request->startAsynchronous();
    ASSERT_TRUE(runUntilFinished(request));
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ("target body", request->responseString());
    EXPECT_EQ("", request->proxyHost());
  }
}

// A script that loops over a built-in (a backtracking expression) runs away
// from the network thread: another request goes through meanwhile, and the
// script's own request goes direct once its budget is spent.
TEST_F(ProxyTest, AScriptLoopingOverABuiltInHoldsUpNoOtherRequest) {
  scripted().setRoute("/builtins.pac", {ScriptStep::send(rawHttpResponse(
                                           200, {}, "function FindProxyForURL(u, h) { for (;;) "
                                                    "/(a+)+b/.test('aaaaaaaaaaaaaaaa'); }"))});
  auto looping = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt?builtins")));
  looping->setPACurl(url(scripted().url("/builtins.pac")));
  looping->startAsynchronous();
  auto other = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt?beside")));
  other->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(other));
  EXPECT_FALSE(other->error());
  ASSERT_TRUE(runUntilFinished(looping));
  ASSERT_FALSE(looping->error()) << looping->error()->description();
  EXPECT_EQ("target body", looping->responseString());
  EXPECT_EQ("", looping->proxyHost());
}

// Automatic mode without an address: a request waits while discovery for
// the network is under way and then goes through the script it found
// (asynchronous and synchronous alike); when discovery does not answer in
// time the request goes direct.
TEST_F(SystemProxyTest, RequestsWaitForDiscoveryUpToABound) {
  scripted().setRoute("/wpad.dat", {ScriptStep::send(rawHttpResponse(200, {}, throughProxyScript()))});
  // Shared with discovery threads, which may outlive the test by a little.
  struct Announcement {
    std::mutex mutex;
    std::condition_variable released;
    bool asked = false;
    bool open = false;
    std::string url;
  };
  auto announcement = std::make_shared<Announcement>();
  announcement->url = scripted().url("/wpad.dat");
  auto discoverOn = [announcement](const std::string& network) {
    platform::net::ProxyDiscoverySources sources;
    sources.root = "/nonexistent";
    sources.networkFingerprint = [network] { return network; };
    sources.announcedScriptUrl = [announcement]() -> std::optional<std::string> {
      std::unique_lock lock(announcement->mutex);
      announcement->asked = true;
      announcement->released.wait(lock, [&] { return announcement->open; });
      return announcement->url;
    };
    platform::net::setProxyDiscoverySources(sources);
  };
  auto open = [announcement](bool value) {
    std::lock_guard lock(announcement->mutex);
    announcement->open = value;
    announcement->asked = false;
    announcement->released.notify_all();
  };
  auto asked = [announcement] {
    std::lock_guard lock(announcement->mutex);
    return announcement->asked;
  };
  ASSERT_TRUE(system_->useDesktopDiscovery());
  platform::net::ProxyScriptLimits limits;
  limits.discoveryWaitSeconds = 120;  // only the answer ends the wait
  platform::net::setProxyScriptLimits(limits);

  for (bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
    const std::string path = std::string("/target.txt?discovered=") + (synchronous ? "sync" : "async");
    discoverOn(path);
    auto request = proxiedRequest(path);
    std::thread caller;
    if (synchronous) {
      caller = std::thread([request] { request->startSynchronous(); });
    } else {
      request->startAsynchronous();
    }
    ASSERT_TRUE(runMainUntil(asked));
    EXPECT_FALSE(request->isFinished());
    open(true);
    if (synchronous) {
      caller.join();
    } else {
      ASSERT_TRUE(runUntilFinished(request));
    }
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(proxy().port(), request->proxyPort());
    EXPECT_TRUE(proxyLogMentions(path));
    open(false);
  }

  // Discovery that does not answer within the bound: direct.
  limits.discoveryWaitSeconds = 0.5;
  platform::net::setProxyScriptLimits(limits);
  discoverOn("unanswered");
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt?undiscovered")));
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("target body", request->responseString());
  EXPECT_EQ("", request->proxyHost());
  open(true);
  platform::net::setProxyScriptLimits(std::nullopt);
  platform::net::setProxyDiscoverySources(std::nullopt);
}

}  // namespace
}  // namespace courier::http::testing
