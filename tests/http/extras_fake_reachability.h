/*
 * Stands in for the platform reachability source in tests. The test stores flags per target with
 * set, lookups read them back, and each set posts a change callback to every registered watch on
 * that watch's run loop and mode. The flag map and watcher list sit in one mutex-guarded State,
 * shared by the source and every Watch it hands out. A Watch can therefore unregister itself in
 * its destructor even after the source is gone. ScopedFakeReachability installs one fresh source
 * for its lifetime.
 */
#pragma once

// A reachability source whose flags the test sets; a change is announced on
// every watching run loop in its mode. Install with ScopedFakeReachability.

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/reachability.h"
#include "platform/threads/run_loop.h"

namespace courier::http::testing {

class FakeReachabilitySource : public platform::net::ReachabilitySource {
 public:
  std::optional<platform::net::ReachabilityFlags> flagsForHostName(std::string_view host) override {
    std::lock_guard lock(state_->mutex);
    auto it = state_->flags.find(std::string(host));
    if (it == state_->flags.end()) return std::nullopt;
    return it->second;
  }
  std::optional<platform::net::ReachabilityFlags> flagsForAddress(const sockaddr_in& address) override {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return flagsForHostName(text);
  }

  // Each call registers a new Watcher, so two watches on one loop and mode each get their own
  // callback.
  std::unique_ptr<platform::net::ReachabilityWatch> watch(platform::threads::RunLoop& loop, std::string_view mode,
                                                          std::function<void()> changed) override {
    auto watcher = std::make_shared<Watcher>(Watcher{&loop, std::string(mode), std::move(changed)});
    std::lock_guard lock(state_->mutex);
    state_->watchers.push_back(watcher);
    return std::make_unique<Watch>(state_, watcher);
  }

  // Sets the flags of a target ("0.0.0.0", a host name) and tells watchers.
  void set(const std::string& target, platform::net::ReachabilityFlags flags) {
    // Watchers are copied under the lock and posted to after its release, so no callback runs
    // while this mutex is held.
    std::vector<std::shared_ptr<Watcher>> watchers;
    {
      std::lock_guard lock(state_->mutex);
      state_->flags[target] = flags;
      watchers = state_->watchers;
    }
    for (const auto& watcher : watchers) {
      // Only a weak reference is captured: if the Watch is destroyed before the loop runs the
      // block, the callback is skipped.
      std::weak_ptr<Watcher> weak = watcher;
      watcher->loop->perform(
          [weak] {
            if (auto alive = weak.lock()) alive->changed();
          },
          {watcher->mode});
    }
  }

  std::size_t watcherCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->watchers.size();
  }

 private:
  struct Watcher {
    // Held by raw pointer, so the run loop has to outlive the watch.
    platform::threads::RunLoop* loop;
    std::string mode;
    std::function<void()> changed;
  };
  struct State {
    mutable std::mutex mutex;
    std::map<std::string, platform::net::ReachabilityFlags> flags;
    std::vector<std::shared_ptr<Watcher>> watchers;
  };
  class Watch : public platform::net::ReachabilityWatch {
   public:
    Watch(std::shared_ptr<State> state, std::shared_ptr<Watcher> watcher)
        : state_(std::move(state)), watcher_(std::move(watcher)) {}
    // Removes this watch's entry by pointer, which is unique per watch() call.
    ~Watch() override {
      std::lock_guard lock(state_->mutex);
      std::erase(state_->watchers, watcher_);
    }

   private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Watcher> watcher_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ScopedFakeReachability {
 public:
  ScopedFakeReachability() : source_(std::make_shared<FakeReachabilitySource>()) {
    platform::net::ReachabilitySource::install(source_);
  }
  // Installs null, so a source installed before this one is not restored.
  ~ScopedFakeReachability() { platform::net::ReachabilitySource::install(nullptr); }
  ScopedFakeReachability(const ScopedFakeReachability&) = delete;
  ScopedFakeReachability& operator=(const ScopedFakeReachability&) = delete;
  FakeReachabilitySource& operator*() const { return *source_; }
  FakeReachabilitySource* operator->() const { return source_.get(); }

 private:
  std::shared_ptr<FakeReachabilitySource> source_;
};

}  // namespace courier::http::testing
