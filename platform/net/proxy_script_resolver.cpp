#include "platform/net/proxy_script_resolver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "platform/net/ipv4_lookup.h"
#include "platform/net/pac_helper.h"
#include "platform/net/pac_script.h"
#include "platform/net/proxy_discovery.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_proxy_choice.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "platform/threads/timer.h"

namespace platform::net {

struct ProxyScriptAsk::State {
  std::mutex mutex;
  std::function<void(ProxyEntry)> answer;  // empty once answered or cancelled

  // Resolver thread only:
  base::Url url;
  ProxyScriptLimits limits;
  std::string fetchKey;  // the fetch it waits for, if any
  std::shared_ptr<threads::Timer> deadline;

  explicit State(base::Url u) : url(std::move(u)) {}

  bool answered() {
    std::lock_guard lock(mutex);
    return !answer;
  }
  void give(ProxyEntry entry) {
    std::function<void(ProxyEntry)> told;
    {
      std::lock_guard lock(mutex);
      told.swap(answer);
    }
    if (deadline) deadline->invalidate();
    deadline.reset();
    if (told) told(std::move(entry));
  }
};

namespace {

using AskState = ProxyScriptAsk::State;
using SteadyClock = std::chrono::steady_clock;

// A script as fetched (or given), shared by its evaluations. `failed` is
// set when it ran out of time or memory, or its process had to be ended or
// died: queued evaluations then skip it.
struct KeptScript {
  std::string text;
  std::atomic<bool> failed{false};
  SteadyClock::time_point keptAt;
};

// At most this many scripts run at once: each may hold its memory cap.
constexpr int kEvaluationThreads = 4;

class EvaluationPool;

// One evaluation thread and its helper process. The thread never ends, so
// neither does the process for that reason (it ends with the thread that
// started it).
struct EvaluationWorker {
  PacHelper helper;
  // The pool's mutex:
  bool busy = false;
  pid_t pid = -1;
};

// Runs evaluations on a few threads of their own, started as needed and
// kept for the life of the process, each with its helper process.
class EvaluationPool {
 public:
  // A job evaluates, and gives back what delivers its answer: that runs
  // once its thread counts as idle again, so that the next ask, made as
  // soon as the answer is heard, finds it idle and its helper process
  // running instead of starting another.
  using Job = std::function<std::function<void()>(EvaluationWorker&)>;

  void run(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && static_cast<int>(workers_.size()) < kEvaluationThreads) {
      auto* worker = new EvaluationWorker();  // lives as long as its thread: for ever
      workers_.push_back(worker);
      std::thread([this, worker] { work(*worker); }).detach();
    } else {
      wake_.notify_one();
    }
  }

  // What runs now: the evaluations under way, and each helper process.
  ProxyScriptEvaluations state() {
    std::lock_guard lock(mutex_);
    ProxyScriptEvaluations out;
    for (auto* worker : workers_) {
      if (worker->busy) ++out.busy;
      if (worker->pid > 0) {
        out.helpers.push_back(worker->pid);
        if (worker->busy) out.busyHelpers.push_back(worker->pid);
      }
    }
    return out;
  }

  bool waitUntilIdle(double seconds) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
      if (!jobs_.empty()) return false;
      for (auto* worker : workers_) {
        if (worker->busy) return false;
      }
      return true;
    });
  }

  // From a job: its helper runs (or is gone) now.
  void notePid(EvaluationWorker& worker) {
    std::lock_guard lock(mutex_);
    worker.pid = worker.helper.pid();
  }

 private:
  void work(EvaluationWorker& worker) {
    threads::Thread::setCurrentName("proxy script");
    std::unique_lock lock(mutex_);
    std::function<void()> deliver;
    for (;;) {
      ++idle_;
      if (deliver) {
        lock.unlock();
        deliver();
        deliver = nullptr;
        lock.lock();
      }
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      --idle_;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      worker.busy = true;
      lock.unlock();
      deliver = job(worker);
      lock.lock();
      worker.busy = false;
      worker.pid = worker.helper.pid();
      settled_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settled_;
  std::deque<Job> jobs_;
  std::vector<EvaluationWorker*> workers_;
  int idle_ = 0;
};

struct Fetch;

// Everything below is the resolver thread's, but for `limits` (mutex).
struct Resolver {
  threads::Thread* thread = new threads::Thread("proxy script resolver");
  EvaluationPool* pool = new EvaluationPool();
  std::mutex limitsMutex;
  ProxyScriptLimits limits;

  std::map<std::string, std::shared_ptr<KeptScript>> scripts;  // by address; null: none could be had
  std::map<std::string, SteadyClock::time_point> missing;      // addresses that gave no script
  std::map<std::string, std::shared_ptr<KeptScript>> givenTexts;
  std::map<std::string, std::shared_ptr<Fetch>> fetches;       // in flight, by address
};

Resolver& resolver() {
  // Never destroyed: requests may ask while the process exits.
  static auto* made = new Resolver();
  return *made;
}

void onResolverThread(std::function<void()> job) {
  threads::performOnRunLoop(resolver().thread->runLoop(), std::move(job), false);
}

std::chrono::steady_clock::duration secondsOf(double seconds) {
  return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

void evaluate(const std::shared_ptr<AskState>& ask, const std::shared_ptr<KeptScript>& script);
void fetchFinished(const std::string& key, std::optional<std::string> script);

// Gathers a script's bytes on the resolver thread, up to the cap.
struct Fetch final : URLConnectionDelegate {
  std::string key;
  std::size_t cap = 0;
  std::shared_ptr<URLConnection> connection;
  std::shared_ptr<threads::Timer> deadline;
  std::vector<std::shared_ptr<AskState>> waiting;
  std::string data;
  int status = 0;

  void connectionDidReceiveResponse(URLConnection&, const URLResponse& response) override {
    status = response.statusCode();
  }
  void connectionDidReceiveData(URLConnection&, std::string_view bytes) override {
    // Past the cap it is no script: nothing more is read.
    if (bytes.size() > cap - std::min(cap, data.size())) {
      fetchFinished(key, std::nullopt);
      return;
    }
    data.append(bytes);
  }
  void connectionDidFinishLoading(URLConnection&) override {
    fetchFinished(key, status == 200 ? std::optional<std::string>(autoConfigurationScriptText(data)) : std::nullopt);
  }
  void connectionDidFailWithError(URLConnection&, const base::Error&) override { fetchFinished(key, std::nullopt); }
};

// Ends the fetch of `key` (whichever way) and hands its script to those
// who wait.
void fetchFinished(const std::string& key, std::optional<std::string> script) {
  Resolver& shared = resolver();
  auto found = shared.fetches.find(key);
  if (found == shared.fetches.end()) return;
  std::shared_ptr<Fetch> fetch = std::move(found->second);
  shared.fetches.erase(found);
  if (fetch->deadline) fetch->deadline->invalidate();
  // cancel() from the connection's own thread: no callback comes after it.
  if (fetch->connection) fetch->connection->cancel();
  fetch->data.clear();
  fetch->data.shrink_to_fit();
  const auto now = SteadyClock::now();
  std::shared_ptr<KeptScript> kept;
  if (script) {
    kept = std::make_shared<KeptScript>();
    kept->text = std::move(*script);
    kept->keptAt = now;
    shared.scripts[key] = kept;
  } else {
    shared.missing[key] = now;
  }
  for (auto& ask : fetch->waiting) {
    ask->fetchKey.clear();
    if (kept) evaluate(ask, kept);
    else ask->give(ProxyEntry::direct());
  }
}

void startFetch(const std::shared_ptr<AskState>& ask, const base::Url& scriptUrl) {
  Resolver& shared = resolver();
  const std::string key = scriptUrl.absoluteString();
  ask->fetchKey = key;
  if (auto running = shared.fetches.find(key); running != shared.fetches.end()) {
    running->second->waiting.push_back(ask);
    return;
  }
  auto fetch = std::make_shared<Fetch>();
  fetch->key = key;
  fetch->cap = ask->limits.maximumScriptBytes;
  fetch->waiting.push_back(ask);
  shared.fetches[key] = fetch;
  URLRequest request(scriptUrl, ask->limits.fetchDeadlineSeconds);
  fetch->connection = URLConnection::createPlain(request, fetch);
  threads::RunLoop& loop = shared.thread->runLoop();
  fetch->connection->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
  fetch->deadline = threads::performAfterDelay(loop, ask->limits.fetchDeadlineSeconds,
                                               [key] { fetchFinished(key, std::nullopt); });
  fetch->connection->start();
}

// A cancelled ask leaves its fetch; the last one to leave stops it, and
// nothing is kept of it.
void leaveFetch(const std::shared_ptr<AskState>& ask) {
  if (ask->fetchKey.empty()) return;
  Resolver& shared = resolver();
  auto found = shared.fetches.find(ask->fetchKey);
  ask->fetchKey.clear();
  if (found == shared.fetches.end()) return;
  auto& waiting = found->second->waiting;
  std::erase(waiting, ask);
  if (!waiting.empty()) return;
  std::shared_ptr<Fetch> fetch = std::move(found->second);
  shared.fetches.erase(found);
  if (fetch->deadline) fetch->deadline->invalidate();
  if (fetch->connection) fetch->connection->cancel();
}

void markFailed(const std::shared_ptr<KeptScript>& script) { script->failed.store(true); }

void evaluate(const std::shared_ptr<AskState>& ask, const std::shared_ptr<KeptScript>& script) {
  if (ask->answered()) return;
  if (script->failed.load()) {
    ask->give(ProxyEntry::direct());
    return;
  }
  std::weak_ptr<AskState> weak = ask;
  // The answer is dropped at the deadline. That says nothing of the script:
  // the time may have gone on waiting for a thread or a helper.
  ask->deadline = threads::performAfterDelay(resolver().thread->runLoop(), ask->limits.answerDeadlineSeconds,
                                             [weak] {
                                               auto late = weak.lock();
                                               if (!late || late->answered()) return;
                                               late->give(ProxyEntry::direct());
                                             });
  resolver().pool->run([ask, script](EvaluationWorker& worker) -> std::function<void()> {
    if (script->failed.load() || ask->answered()) return nullptr;
    const ProxyScriptLimits& limits = ask->limits;
    const bool started = worker.helper.ready(limits.helperAddressSpaceBytes);
    resolver().pool->notePid(worker);
    PacEvaluation result;
    if (started) {
      PacHelperQuestion question;
      question.script = script->text;
      question.url = ask->url;
      question.myIpAddress = primaryIPv4Address();
      question.timeBudgetSeconds = limits.scriptTimeBudgetSeconds;
      question.memoryLimitBytes = limits.scriptMemoryBytes;
      question.addressSpaceBytes = limits.helperAddressSpaceBytes;
      question.deadlineSeconds = limits.scriptDeadlineSeconds;
      result = worker.helper.evaluate(question);
    } else {
      result.error = pacError(static_cast<ProxyAutoConfigurationError>(kPacHelperUnavailable),
                              "The proxy script helper could not be started");
    }
    // Only what the script itself did marks it: its own budget, memory,
    // deadline or a crash of its process.
    const bool scriptsFault = result.error && result.error->domain() == kProxyAutoConfigurationErrorDomain &&
                              (result.error->code() == kPacScriptTimedOut ||
                               result.error->code() == kPacScriptOutOfMemory ||
                               result.error->code() == kPacScriptStopped);
    if (scriptsFault) markFailed(script);
    ProxyEntry chosen = ProxyEntry::direct();
    if (!result.error) {
      if (auto proxies = parsePacResult(result.answer, ask->url.scheme() == "https")) chosen = std::move(proxies->front());
    }
    return [ask, chosen = std::move(chosen)]() mutable {
      onResolverThread([ask, chosen = std::move(chosen)]() mutable { ask->give(std::move(chosen)); });
    };
  });
}

bool fresh(SteadyClock::time_point keptAt, const ProxyScriptLimits& limits) {
  return SteadyClock::now() - keptAt < secondsOf(limits.keepSeconds);
}

void resolveWithUrl(const std::shared_ptr<AskState>& ask, const base::Url& scriptUrl) {
  if (scriptUrl.scheme() != "http" && scriptUrl.scheme() != "https") {
    ask->give(ProxyEntry::direct());
    return;
  }
  Resolver& shared = resolver();
  const std::string key = scriptUrl.absoluteString();
  if (auto kept = shared.scripts.find(key); kept != shared.scripts.end()) {
    if (fresh(kept->second->keptAt, ask->limits)) {
      evaluate(ask, kept->second);
      return;
    }
    shared.scripts.erase(kept);
  }
  if (auto none = shared.missing.find(key); none != shared.missing.end()) {
    if (fresh(none->second, ask->limits)) {
      ask->give(ProxyEntry::direct());
      return;
    }
    shared.missing.erase(none);
  }
  startFetch(ask, scriptUrl);
}

void resolveWithText(const std::shared_ptr<AskState>& ask, std::string text) {
  // A given script is kept by its text, so that one found failed stays so.
  auto& given = resolver().givenTexts;
  auto kept = given.find(text);
  if (kept == given.end() || !fresh(kept->second->keptAt, ask->limits)) {
    if (given.size() > 16) given.clear();
    auto script = std::make_shared<KeptScript>();
    script->text = text;
    script->keptAt = SteadyClock::now();
    kept = given.insert_or_assign(std::move(text), std::move(script)).first;
  }
  evaluate(ask, kept->second);
}

void resolveByDiscovery(const std::shared_ptr<AskState>& ask) {
  std::weak_ptr<AskState> weak = ask;
  ask->deadline = threads::performAfterDelay(resolver().thread->runLoop(), ask->limits.discoveryWaitSeconds, [weak] {
    if (auto waited = weak.lock()) waited->give(ProxyEntry::direct());
  });
  askDiscoveredProxyScript([weak](std::optional<base::Url> found) {
    onResolverThread([weak, found = std::move(found)] {
      auto ask = weak.lock();
      if (!ask || ask->answered()) return;
      if (ask->deadline) ask->deadline->invalidate();
      ask->deadline.reset();
      if (found) resolveWithUrl(ask, *found);
      else ask->give(ProxyEntry::direct());
    });
  });
}

}  // namespace

void ProxyScriptAsk::cancel() {
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (!state->answer) return;
    state->answer = nullptr;
  }
  onResolverThread([ask = state] {
    if (ask->deadline) ask->deadline->invalidate();
    ask->deadline.reset();
    leaveFetch(ask);
  });
}

std::shared_ptr<ProxyScriptAsk> askProxyFromScript(ProxyScriptSource source, base::Url url,
                                                   std::function<void(ProxyEntry)> answer) {
  auto ask = std::make_shared<ProxyScriptAsk>();
  ask->state = std::make_shared<AskState>(std::move(url));
  ask->state->answer = std::move(answer);
  {
    Resolver& shared = resolver();
    std::lock_guard lock(shared.limitsMutex);
    ask->state->limits = shared.limits;
  }
  onResolverThread([state = ask->state, source = std::move(source)]() mutable {
    if (state->answered()) return;
    if (source.url) resolveWithUrl(state, *source.url);
    else if (source.text) resolveWithText(state, std::move(*source.text));
    else if (source.discover) resolveByDiscovery(state);
    else state->give(ProxyEntry::direct());
  });
  return ask;
}

void setProxyScriptLimits(std::optional<ProxyScriptLimits> limits) {
  Resolver& shared = resolver();
  std::lock_guard lock(shared.limitsMutex);
  shared.limits = limits.value_or(ProxyScriptLimits{});
}

ProxyScriptEvaluations proxyScriptEvaluations() { return resolver().pool->state(); }

bool waitForProxyScriptEvaluations(double seconds) { return resolver().pool->waitUntilIdle(seconds); }

void forgetProxyScripts() {
  threads::performOnRunLoop(
      resolver().thread->runLoop(),
      [] {
        Resolver& shared = resolver();
        shared.scripts.clear();
        shared.missing.clear();
        shared.givenTexts.clear();
      },
      true);
}

}  // namespace platform::net
