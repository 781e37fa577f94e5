// What hostile proxy scripts and discovery input cost. Each case runs in a
// child process of its own (so its peak memory is its own), stopped after
// 30 s; one line per case: wall seconds, the child's peak resident MiB, and
// what the case counts.
//
//   never-ending   four asynchronous-style requests (each on its own thread,
//                  synchronous) whose script never stops coming; fetches of
//                  the script counted, and whether each went direct
//   trickling      the same with a script of one byte every two seconds
//   regexp-loop, join-loop, sort-loop, search-loop
//                  FindProxyForURL looping over a built-in, run with the
//                  default budget (2 s)
//   long-search-line, many-search-domains, nul-search-domain
//                  discovery's candidates from such a resolver line
//
//   build/default/bench/http/courier_proxy_script_bench [case]

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "http/nk_http_request.h"
#include "platform/net/pac_script.h"
#include "platform/net/proxy_discovery.h"
#include "tests/support/scripted_server.h"

extern char** environ;

namespace {

using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;
using Clock = std::chrono::steady_clock;

constexpr double kCaseLimitSeconds = 30;

// The child: one case against the server at `base` ("http://127.0.0.1:p").
int runCase(const std::string& name, const std::string& base) {
  auto url = [&](const char* path) { return *platform::base::Url::parse(base + path); };
  if (name == "never-ending" || name == "trickling") {
    const char* script = name == "never-ending" ? "/endless.pac" : "/trickle.pac";
    std::atomic<int> direct{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 4; ++i) {
      requests.emplace_back([&] {
        auto request = courier::http::NKHTTPRequest::requestWithURL(url("/target"));
        request->setPACurl(url(script));
        request->setTimeOutSeconds(10);
        request->startSynchronous();
        if (!request->error() && request->proxyHost().empty()) ++direct;
      });
    }
    for (auto& request : requests) request.join();
    std::printf(" direct=%d/4", direct.load());
    return 0;
  }
  const char* loops[][2] = {
      {"regexp-loop", "function FindProxyForURL(u, h) { for (;;) try { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaa'); } "
                      "catch (e) {} }"},
      {"join-loop", "function FindProxyForURL(u, h) { for (;;) new Array(100000).join('x'); }"},
      {"sort-loop", "function FindProxyForURL(u, h) { var a = []; for (var i = 0; i < 200000; i++) "
                    "a.push(String(i * 7919 % 200000)); for (;;) a.slice().sort(); }"},
      {"search-loop", "var a = []; a[999999] = 1; function FindProxyForURL(u, h) { for (;;) a.indexOf(2); }"},
  };
  for (const auto& loop : loops) {
    if (name != loop[0]) continue;
    auto result = platform::net::proxiesFromPacScript(loop[1], url("/x"));
    std::printf(" error=%lld", result.error ? static_cast<long long>(result.error->code()) : 0LL);
    return 0;
  }
  std::string line;
  if (name == "long-search-line") {
    line = "search ";
    while (line.size() < 64 * 1024) line += "a.";
    line += "example.com\n";
  } else if (name == "many-search-domains") {
    line = "search";
    for (int i = 0; i < 250; ++i) line += " d" + std::to_string(i) + ".corp" + std::to_string(i) + ".example.com";
    line += "\n";
  } else if (name == "nul-search-domain") {
    // libpsl reads up to the NUL; the walk used to go on past it.
    line = std::string("search x.example.com\0zzzzzzzzzzzzzzzzzzzz corp.example.com\n", 59);
  } else {
    return 2;
  }
  const auto hosts =
      platform::net::proxyDiscoveryHosts(platform::net::searchDomainsFromResolverConfiguration(line));
  std::printf(" candidates=%zu", hosts.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const int status = runCase(argv[1], argv[2]);
    std::fflush(stdout);
    return status;
  }
  std::string why;
  auto server = ScriptedServer::start(&why);
  if (!server) {
    std::fprintf(stderr, "scripted server: %s\n", why.c_str());
    return 1;
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n\r\n";
  server->setRoute("/endless.pac", {ScriptStep::send(head), ScriptStep::endless(std::string(64 * 1024, '/'), 0)});
  server->setRoute("/trickle.pac", {ScriptStep::send(head), ScriptStep::endless("/", 2)});
  server->setRoute("/target", {ScriptStep::send(rawHttpResponse(200, {}, "ok"))});
  const std::string base = server->url("");
  for (const char* name : {"never-ending", "trickling", "regexp-loop", "join-loop", "sort-loop", "search-loop",
                           "long-search-line", "many-search-domains", "nul-search-domain"}) {
    if (argc == 2 && std::strcmp(argv[1], name) != 0) continue;  // one case only
    const std::size_t capturedBefore = server->capturedRequests().size();
    std::printf("%-20s", name);
    std::fflush(stdout);
    char* childArgs[] = {argv[0], const_cast<char*>(name), const_cast<char*>(base.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, childArgs, environ) != 0) return 1;
    const auto start = Clock::now();
    int status = 0;
    rusage usage{};
    bool stopped = false;
    for (;;) {
      const pid_t done = wait4(child, &status, WNOHANG, &usage);
      if (done == child) break;
      if (std::chrono::duration<double>(Clock::now() - start).count() > kCaseLimitSeconds && !stopped) {
        ::kill(child, SIGKILL);
        stopped = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int scriptFetches = 0;
    const auto captured = server->capturedRequests();
    for (std::size_t i = capturedBefore; i < captured.size(); ++i) {
      if (captured[i].raw.find(".pac ") != std::string::npos) ++scriptFetches;
    }
    std::printf("  %s%.2f s  peak %.0f MiB  script fetches %d\n", stopped ? "stopped at " : "", seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0, scriptFetches);
  }
  return 0;
}
