// The resolver of proxy scripts against scripts served on loopback: one
// fetch however many ask; a script that never ends or trickles is cut off by
// the size cap or the fetch's own deadline (direct, and kept as failed); an
// answer not ready by its deadline is dropped and its script kept as
// failed; discovery's answer is waited for up to a bound.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/proxy_discovery.h"
#include "platform/net/proxy_script_resolver.h"
#include "tests/support/scripted_server.h"

namespace platform::net {
namespace {

using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;

const char* const kThroughProxy = "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:3128'; }";

// One ask's answer, set on the resolver's thread.
struct Answer {
  std::mutex mutex;
  std::condition_variable came;
  std::optional<ProxyEntry> entry;
  std::shared_ptr<ProxyScriptAsk> ask;

  // The answer, once it has come within `seconds`.
  std::optional<ProxyEntry> wait(double seconds) {
    std::unique_lock lock(mutex);
    came.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return entry.has_value(); });
    return entry;
  }
  bool answered() {
    std::lock_guard lock(mutex);
    return entry.has_value();
  }
};

std::shared_ptr<Answer> ask(ProxyScriptSource source) {
  auto answer = std::make_shared<Answer>();
  answer->ask = askProxyFromScript(std::move(source), *base::Url::parse("http://a.example/"),
                                   [answer](ProxyEntry entry) {
                                     std::lock_guard lock(answer->mutex);
                                     answer->entry = std::move(entry);
                                     answer->came.notify_all();
                                   });
  return answer;
}

ProxyScriptSource scriptAt(const std::string& url) { return ProxyScriptSource{.url = *base::Url::parse(url)}; }

class ProxyScriptResolverTest : public ::testing::Test {
 protected:
  static ScriptedServer& server() {
    static std::unique_ptr<ScriptedServer> started = [] {
      std::string why;
      auto made = ScriptedServer::start(&why);
      if (!made) ADD_FAILURE() << why;
      return made;
    }();
    return *started;
  }
  void SetUp() override { forgetProxyScripts(); }
  void TearDown() override {
    setProxyScriptLimits(std::nullopt);
    forgetProxyScripts();
  }
  std::size_t fetchesOf(const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : server().capturedRequests()) {
      if (request.raw.find("GET " + path + " ") != std::string::npos) ++count;
    }
    return count;
  }
};

TEST_F(ProxyScriptResolverTest, SeveralAsksShareOneFetch) {
  server().setRoute("/shared.pac", {ScriptStep::hold("shared-pac"), ScriptStep::send(rawHttpResponse(200, {}, kThroughProxy))});
  const std::size_t before = server().capturedRequests().size();
  const std::size_t fetchedBefore = fetchesOf("/shared.pac");
  std::vector<std::shared_ptr<Answer>> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(ask(scriptAt(server().url("/shared.pac"))));
  server().waitForCapturedRequests(before + 1);
  server().release("shared-pac");
  for (auto& answer : answers) {
    auto entry = answer->wait(30);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->host, "127.0.0.1");
    EXPECT_EQ(entry->port, 3128);
  }
  // Kept: a later ask runs it without fetching again.
  auto later = ask(scriptAt(server().url("/shared.pac")))->wait(30);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->port, 3128);
  EXPECT_EQ(fetchesOf("/shared.pac") - fetchedBefore, 1u);
}

// With the old fetch, a never-ending body grew without bound and a trickle
// held every request for as long as it lasted.
TEST_F(ProxyScriptResolverTest, NeverEndingAndTricklingScriptsGoDirect) {
  const struct {
    const char* name;
    const char* path;
    ScriptStep body;
    double fetchDeadline;  // what must end the fetch before the test's wait does
  } cases[] = {
      {"never ends", "/endless.pac", ScriptStep::endless(std::string(64 * 1024, '/'), 0), 120},
      {"trickles", "/trickle.pac", ScriptStep::endless("/", 0.5), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyScriptLimits limits;
    limits.fetchDeadlineSeconds = c.fetchDeadline;
    setProxyScriptLimits(limits);
    server().setRoute(c.path, {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"), c.body});
    const std::size_t fetchedBefore = fetchesOf(c.path);
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(ask(scriptAt(server().url(c.path))));
    for (auto& answer : answers) {
      auto entry = answer->wait(30);
      ASSERT_TRUE(entry);
      EXPECT_TRUE(entry->isDirect());
    }
    // Kept as failed: direct at once, without another fetch.
    auto again = ask(scriptAt(server().url(c.path)))->wait(30);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isDirect());
    EXPECT_EQ(fetchesOf(c.path) - fetchedBefore, 1u);
  }
}

// The answer is dropped at its deadline however long the script would run;
// the script is then kept as failed and not run again.
TEST_F(ProxyScriptResolverTest, ALateAnswerIsDroppedAndItsScriptKeptAsFailed) {
  ProxyScriptLimits limits;
  limits.scriptTimeBudgetSeconds = 3;
  limits.answerDeadlineSeconds = 0.3;
  setProxyScriptLimits(limits);
  const std::string script = "function FindProxyForURL(url, host) { for (;;) {} }";
  auto late = ask(ProxyScriptSource{.text = script});
  auto entry = late->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isDirect());

  // Answered without a deadline's wait: far sooner than the script's budget.
  limits.answerDeadlineSeconds = 30;
  setProxyScriptLimits(limits);
  entry = ask(ProxyScriptSource{.text = script})->wait(limits.scriptTimeBudgetSeconds / 2);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isDirect());
}

// A cancelled ask hears nothing; the fetch it alone waited for stops.
TEST_F(ProxyScriptResolverTest, TheLastCancelledAskStopsItsFetch) {
  server().setRoute("/cancelled.pac", {ScriptStep::hold("cancelled-pac"), ScriptStep::send(rawHttpResponse(200, {}, kThroughProxy))});
  const std::size_t before = server().capturedRequests().size();
  auto first = ask(scriptAt(server().url("/cancelled.pac")));
  server().waitForCapturedRequests(before + 1);
  first->ask->cancel();
  // A new ask starts a new fetch: the first one was dropped, not kept.
  auto second = ask(scriptAt(server().url("/cancelled.pac")));
  server().waitForCapturedRequests(before + 2);
  server().release("cancelled-pac");
  auto entry = second->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->port, 3128);
  EXPECT_FALSE(first->answered());
}

// While discovery for the network is under way an ask waits for it, up to
// its bound; then it goes direct.
TEST_F(ProxyScriptResolverTest, DiscoveryIsWaitedForUpToABound) {
  server().setRoute("/wpad.dat", {ScriptStep::send(rawHttpResponse(200, {}, kThroughProxy))});
  // Shared with discovery threads, which may outlive the test by a little.
  struct Announcement {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::string url;
  };
  auto announcement = std::make_shared<Announcement>();
  announcement->url = server().url("/wpad.dat");
  auto sourcesFor = [announcement](const std::string& network) {
    ProxyDiscoverySources sources;
    sources.root = "/nonexistent";
    sources.networkFingerprint = [network] { return network; };
    sources.announcedScriptUrl = [announcement]() -> std::optional<std::string> {
      std::unique_lock lock(announcement->mutex);
      announcement->released.wait(lock, [&] { return announcement->open; });
      return announcement->url;
    };
    return sources;
  };
  auto open = [announcement](bool value) {
    std::lock_guard lock(announcement->mutex);
    announcement->open = value;
    announcement->released.notify_all();
  };

  ProxyScriptLimits limits;
  limits.discoveryWaitSeconds = 60;
  setProxyScriptLimits(limits);
  setProxyDiscoverySources(sourcesFor("first"));
  auto waiting = ask(ProxyScriptSource{.discover = true});
  EXPECT_FALSE(waiting->wait(0.2)) << "answered before discovery did";
  open(true);
  auto entry = waiting->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->port, 3128);

  // Discovery that does not answer in time: direct.
  open(false);
  limits.discoveryWaitSeconds = 0.3;
  setProxyScriptLimits(limits);
  setProxyDiscoverySources(sourcesFor("second"));
  entry = ask(ProxyScriptSource{.discover = true})->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isDirect());
  open(true);
  setProxyDiscoverySources(std::nullopt);
}

}  // namespace
}  // namespace platform::net
