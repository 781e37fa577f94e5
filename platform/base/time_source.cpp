#include "platform/base/time_source.h"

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

}  // namespace

double currentTimeSince1970() {
  NowProvider provider;
  {
    std::lock_guard lock(providerMutex());
    provider = providerSlot();
  }
  if (provider) return provider();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

NowProvider setNowProvider(NowProvider provider) {
  std::lock_guard lock(providerMutex());
  return std::exchange(providerSlot(), std::move(provider));
}

}  // namespace platform::base
