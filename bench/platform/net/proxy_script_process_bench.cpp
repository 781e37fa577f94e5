// What a hostile proxy script costs the process that asks for its answer,
// and how long an ordinary script's answer takes.
//
// Each hostile case runs in a child process of its own: one ask through the
// resolver (default limits), then, 8 s after the ask, the CPU the case has
// used (its process, its helper processes alive or ended) and what is still
// running: its threads in the running state, and its child processes (all,
// and those running).
//
//   ordinary   200 asks, one after the other, of a one-line script once the
//              first has been answered: median, 90th percentile and slowest
//              answer, and the first answer's time
//
//   build/default/bench/platform/net/platform_net_proxy_script_bench [case]

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/proxy_script_resolver.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLongTexts =
    "var t = 'a'; while (t.length < 1048576) t += t; var n = t.substring(524288) + 'b'; ";

struct Case {
  const char* name;
  std::string script;
};

std::vector<Case> hostileCases() {
  return {
      {"thrown-to-string", "function FindProxyForURL(u, h) { throw {toString: function () { for (;;) {} }}; }"},
      {"message-getter", "function FindProxyForURL(u, h) { throw Object.defineProperty(new Error('x'), 'message', "
                         "{get: function () { for (;;) {} }}); }"},
      {"index-of-megabytes", std::string(kLongTexts) + "function FindProxyForURL(u, h) { return '' + t.indexOf(n); }"},
      {"shexpmatch-400k", "var t = 'a'; while (t.length < 409600) t += t; t = t.substring(0, 409600); "
                          "var p = '*' + t.substring(204800) + 'b'; "
                          "function FindProxyForURL(u, h) { return shExpMatch(t, p) ? 'DIRECT' : 'DIRECT'; }"},
      {"memory-hoard",
       "function FindProxyForURL(u, h) { var a = []; for (;;) a.push(new Array(1 << 16).join('x') + a.length); }"},
  };
}

// One answer, waited for.
struct Answer {
  std::mutex mutex;
  std::condition_variable came;
  std::optional<platform::net::ProxyEntry> entry;
};

std::optional<platform::net::ProxyEntry> askAndWait(const std::string& script, double seconds) {
  auto answer = std::make_shared<Answer>();
  auto asked = platform::net::askProxyFromScript(platform::net::ProxyScriptSource{.text = script},
                                                 *platform::base::Url::parse("http://a.example/"),
                                                 [answer](platform::net::ProxyEntry entry) {
                                                   std::lock_guard lock(answer->mutex);
                                                   answer->entry = std::move(entry);
                                                   answer->came.notify_all();
                                                 });
  std::unique_lock lock(answer->mutex);
  answer->came.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answer->entry.has_value(); });
  return answer->entry;
}

// "state utime stime" of /proc/<path>/stat, after the command name.
bool readStat(const std::filesystem::path& stat, char* state, long* ticks, std::string* parent) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  std::string field;
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 13) return false;
  *state = fields[0][0];
  *parent = fields[1];
  *ticks = std::stol(fields[11]) + std::stol(fields[12]);
  return true;
}

int runHostile(const Case& c) {
  const auto start = Clock::now();
  auto entry = askAndWait(c.script, 60);
  const double answered = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_until(start + std::chrono::seconds(8));
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double cpu = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
               seconds(children.ru_stime);
  int runningThreads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    char state = 0;
    long ticks = 0;
    std::string parent;
    // This thread is running as it reads: not counted.
    if (task.path().filename() == std::to_string(gettid())) continue;
    if (readStat(task.path() / "stat", &state, &ticks, &parent) && state == 'R') ++runningThreads;
  }
  int childProcesses = 0, runningChildren = 0;
  const std::string self_ = std::to_string(getpid());
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    long ticks = 0;
    std::string parent;
    if (!readStat(process.path() / "stat", &state, &ticks, &parent) || parent != self_) continue;
    ++childProcesses;
    if (state == 'R') ++runningChildren;
    cpu += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::printf("  answer %s in %.2f s; at 8 s: CPU %.2f s, running threads %d, child processes %d (%d running)",
              entry ? (entry->isDirect() ? "direct" : "proxy") : "none", answered, cpu, runningThreads,
              childProcesses, runningChildren);
  return 0;
}

int runOrdinary() {
  const std::string script = "function FindProxyForURL(u, h) { return isPlainHostName(h) ? 'DIRECT' : "
                             "'PROXY 127.0.0.1:3128'; }";
  auto first = Clock::now();
  if (!askAndWait(script, 60)) return 1;
  const double firstSeconds = std::chrono::duration<double>(Clock::now() - first).count();
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    auto entry = askAndWait(script, 60);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count() * 1000);
    if (!entry || entry->isDirect()) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("  first %.2f ms; then median %.2f ms, p90 %.2f ms, slowest %.2f ms", firstSeconds * 1000,
              times[times.size() / 2], times[times.size() * 9 / 10], times.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
    int status = 1;
    if (std::strcmp(argv[2], "ordinary") == 0) status = runOrdinary();
    for (const auto& c : hostileCases()) {
      if (c.name == std::string(argv[2])) status = runHostile(c);
    }
    std::fflush(stdout);
    std::_Exit(status);  // a thread may still spin: do not wait for it
  }
  std::vector<std::string> names;
  for (const auto& c : hostileCases()) names.push_back(c.name);
  names.push_back("ordinary");
  for (const auto& name : names) {
    if (argc == 2 && name != argv[1]) continue;
    std::printf("%-20s", name.c_str());
    std::fflush(stdout);
    char* childArgs[] = {argv[0], const_cast<char*>("--case"), const_cast<char*>(name.c_str()), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, childArgs, environ) != 0) return 1;
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("%s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
  }
  return 0;
}
