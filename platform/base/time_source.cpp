#include "platform/base/time_source.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace platform::base {
namespace {

std::mutex& providerMutex() {
  static std::mutex mutex;
  return mutex;
}

NowProvider& providerSlot() {
  static NowProvider provider;
  return provider;
}

// Whether a provider is set: the time is asked several times per request,
// nearly always with none set, which then costs neither the lock nor a copy.
std::atomic<bool> providerSet{false};

}  // namespace

double currentTimeSince1970() {
  NowProvider provider;
  if (providerSet.load(std::memory_order_acquire)) {
    std::lock_guard lock(providerMutex());
    provider = providerSlot();
  }
  if (provider) return provider();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

NowProvider setNowProvider(NowProvider provider) {
  std::lock_guard lock(providerMutex());
  providerSet.store(static_cast<bool>(provider), std::memory_order_release);
  return std::exchange(providerSlot(), std::move(provider));
}

}  // namespace platform::base
