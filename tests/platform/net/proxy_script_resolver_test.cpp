// The resolver of proxy scripts against scripts served on loopback: one
// fetch however many ask; a script that never ends or trickles is cut off by
// the size cap or the fetch's own deadline (direct, and kept as failed); a
// script past its deadline has its helper process killed and is kept as
// failed, but not one that only waited; hostile scripts leave nothing
// running; discovery's answer is waited for up to a bound.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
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

// Polls what the resolver tells of its evaluations until `done` holds (at
// most a minute, a hang's bound).
void waitUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// This process's children that are proxy script helpers and still run
// (not waited for, or not yet ended).
std::size_t helperProcesses() {
  std::size_t count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (line.substr(open + 1, close - open - 1) == "courier-pac" && parent == self) ++count;
  }
  return count;
}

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

// A script still running at its deadline has its process killed, and is
// kept as failed: not run again.
TEST_F(ProxyScriptResolverTest, AScriptPastItsDeadlineIsKilledAndKeptAsFailed) {
  ProxyScriptLimits limits;
  limits.scriptTimeBudgetSeconds = 60;  // the engine's own check is not what stops it
  limits.scriptDeadlineSeconds = 0.3;
  limits.answerDeadlineSeconds = 60;
  setProxyScriptLimits(limits);
  const std::string script = "function FindProxyForURL(url, host) { for (;;) {} }";
  auto entry = ask(ProxyScriptSource{.text = script})->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isDirect());
  ASSERT_TRUE(waitForProxyScriptEvaluations(30));

  // Kept as failed: answered at once, with no evaluation started.
  limits.scriptDeadlineSeconds = 60;
  setProxyScriptLimits(limits);
  auto again = ask(ProxyScriptSource{.text = script});
  entry = again->wait(30);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isDirect());
  EXPECT_EQ(proxyScriptEvaluations().busy, 0);
}

// A script that only waited (for a thread, behind scripts that held them
// all) and missed its ask's deadline was kept as failed, and every request
// of the next minutes went direct without running it.
TEST_F(ProxyScriptResolverTest, WaitingIsNotHeldAgainstAScript) {
  ProxyScriptLimits limits;
  limits.scriptTimeBudgetSeconds = 60;
  limits.scriptDeadlineSeconds = 1.5;
  limits.answerDeadlineSeconds = 60;
  setProxyScriptLimits(limits);
  std::vector<std::shared_ptr<Answer>> hostile;
  for (int i = 0; i < 4; ++i) {
    hostile.push_back(ask(ProxyScriptSource{
        .text = "function FindProxyForURL(u, h) { for (var i = " + std::to_string(i) + ";;) {} }"}));
  }
  // Every thread holds a running script; the next ask waits past its own
  // deadline.
  waitUntil([] { return proxyScriptEvaluations().busyHelpers.size() == 4; });
  ASSERT_EQ(proxyScriptEvaluations().busyHelpers.size(), 4u);
  limits.answerDeadlineSeconds = 0.2;
  setProxyScriptLimits(limits);
  auto waited = ask(ProxyScriptSource{.text = kThroughProxy})->wait(30);
  ASSERT_TRUE(waited);
  EXPECT_TRUE(waited->isDirect());
  ASSERT_TRUE(waitForProxyScriptEvaluations(60));

  limits.answerDeadlineSeconds = 60;
  setProxyScriptLimits(limits);
  auto entry = ask(ProxyScriptSource{.text = kThroughProxy})->wait(60);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->port, 3128);
}

// Hostile scripts served on loopback, each with a benign one asked at the
// same moment: each goes direct by its deadline, leaves no helper process
// and no thread at work, and the benign one still gets its proxy.
TEST_F(ProxyScriptResolverTest, HostileScriptsLeaveNothingRunning) {
  server().setRoute("/benign.pac", {ScriptStep::send(rawHttpResponse(200, {}, kThroughProxy))});
  const std::string longTexts = "var t = 'a'; while (t.length < 1048576) t += t; var n = t.substring(524288) + 'b';";
  const struct {
    const char* name;
    std::string script;
    double deadline;          // the script's, when its process is killed
    std::size_t scriptMemory; // what its heap may hold
    bool crash;               // the test crashes its process
    bool keptFailed;          // not run again
  } cases[] = {
      {"thrown value with a looping toString",
       "function FindProxyForURL(u, h) { throw {toString: function () { for (;;) {} }}; }", 1, 0, false, false},
      {"thrown error with a looping message getter",
       "function FindProxyForURL(u, h) { throw Object.defineProperty(new Error('x'), 'message', "
       "{get: function () { for (;;) {} }}); }", 1, 0, false, false},
      {"indexOf over megabyte strings", longTexts + "function FindProxyForURL(u, h) { return '' + t.indexOf(n); }", 1,
       0, false, true},
      {"shExpMatch over megabyte strings",
       longTexts + "function FindProxyForURL(u, h) { return shExpMatch(t, '*' + n) ? 'DIRECT' : 'DIRECT'; }", 1, 0,
       false, false},
      {"memory past the process's limit",
       "function FindProxyForURL(u, h) { var a = []; for (;;) if (a.length < 400) a.push(new Array(1 << 20).join('x') "
       "+ a.length); }", 1, 1024u * 1024u * 1024u, false, true},
      {"crash of its process", "function FindProxyForURL(u, h) { for (;;) {} }", 120, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forgetProxyScripts();
    ProxyScriptLimits limits;
    limits.scriptTimeBudgetSeconds = 60;  // what the kill must stop, the engine's checks do not
    limits.scriptDeadlineSeconds = c.deadline;
    if (c.scriptMemory) limits.scriptMemoryBytes = c.scriptMemory;
    limits.answerDeadlineSeconds = 300;  // the answer comes from the evaluation, not the ask's timer
    setProxyScriptLimits(limits);
    server().setRoute("/hostile.pac", {ScriptStep::send(rawHttpResponse(200, {}, c.script))});

    const auto start = std::chrono::steady_clock::now();
    auto hostile = ask(scriptAt(server().url("/hostile.pac")));
    auto benign = ask(scriptAt(server().url("/benign.pac")));
    auto benignEntry = benign->wait(120);
    ASSERT_TRUE(benignEntry);
    EXPECT_EQ(benignEntry->port, 3128);
    if (c.crash) {
      pid_t running = -1;
      waitUntil([&] {
        auto state = proxyScriptEvaluations();
        if (state.busyHelpers.size() != 1 || state.busy != 1) return false;
        running = state.busyHelpers.front();
        return true;
      });
      ASSERT_GT(running, 0);
      ::kill(running, SIGABRT);  // as an abort (a failed allocation past the limit) would
    }
    auto entry = hostile->wait(120);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isDirect());
    // Its deadline and a little: the time to fetch it and start a process.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), c.deadline + 10);

    ASSERT_TRUE(waitForProxyScriptEvaluations(60));
    const auto state = proxyScriptEvaluations();
    EXPECT_EQ(state.busy, 0);
    EXPECT_TRUE(state.busyHelpers.empty());
    // Every helper process alive is an idle one the resolver keeps.
    EXPECT_EQ(helperProcesses(), state.helpers.size());

    if (c.keptFailed) {
      const std::size_t helpersBefore = state.helpers.size();
      auto again = ask(scriptAt(server().url("/hostile.pac")))->wait(30);
      ASSERT_TRUE(again);
      EXPECT_TRUE(again->isDirect());
      EXPECT_EQ(proxyScriptEvaluations().helpers.size(), helpersBefore);
    }
  }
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
