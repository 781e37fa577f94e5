#include "platform/ui/displays/accessibility_bus/glib_context_pump.h"

#include <glib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace th = platform::threads;

// Bounds one turn's dispatching, so a source that is always ready cannot
// keep the main loop from its own work.
constexpr int kMaxDispatchesPerTurn = 64;

// A descriptor and the epoll events wanted of it; kept sorted by descriptor.
using FdEvents = std::vector<std::pair<int, std::uint32_t>>;

// GLib's descriptors are watched through an epoll set of the pump's own,
// whose one descriptor the main loop watches. GLib closes its descriptors
// whenever it likes (a reader that hangs up), and by the time the pump learns
// a number has left GLib's list, another thread may have opened a file under
// it: so the pump touches only numbers GLib lists at that moment, and when one
// leaves the list the set is made afresh instead of told to drop it (a closed
// file leaves an epoll set by itself).
struct PumpState {
  GMainContext* context = nullptr;
  std::vector<GPollFD> polled;
  int epollFd = -1;
  std::shared_ptr<th::FdSource> source;  // the main loop's watch of epollFd
  FdEvents watched;                      // what epollFd holds
  FdEvents wanted;                       // reused by each turn
  std::shared_ptr<th::Timer> timeout;
  bool pokeQueued = false;
};

PumpState* state = nullptr;

void turn();

std::uint32_t epollEvents(gushort glibEvents) {
  std::uint32_t events = 0;
  if (glibEvents & (G_IO_IN | G_IO_PRI)) events |= EPOLLIN | EPOLLPRI;
  if (glibEvents & G_IO_OUT) events |= EPOLLOUT;
  return events;
}

bool setInEpoll(int epollFd, int fd, std::uint32_t events, bool added) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (epoll_ctl(epollFd, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) == 0) return true;
  // MOD of a number whose file was closed and opened again: add it anew.
  if (added && errno == ENOENT) return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
  if (!added && errno == EEXIST) return epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event) == 0;
  return false;
}

// A new epoll set holding what is wanted, watched by the main loop in place
// of the old one. False (the old set kept) when it cannot be made.
bool replaceEpollSet(const FdEvents& wanted) {
  const int fresh = epoll_create1(EPOLL_CLOEXEC);
  if (fresh < 0) return false;
  for (const auto& [fd, events] : wanted) setInEpoll(fresh, fd, events, false);
  if (state->source) state->source->invalidate();  // leaves the main loop while its number is still ours
  if (state->epollFd >= 0) ::close(state->epollFd);
  state->epollFd = fresh;
  state->source = th::FdSource::create(fresh, th::FdSource::kReadable, [](th::FdSource&, unsigned) { turn(); });
  th::RunLoop::main().addSource(state->source, th::kCommonModes);
  return true;
}

// Watches exactly the descriptors GLib asked for, with the union of the
// events asked for each.
void watch(int count, int timeoutMs) {
  FdEvents& wanted = state->wanted;
  wanted.clear();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t events = epollEvents(state->polled[i].events);
    if (events != 0) wanted.emplace_back(state->polled[i].fd, events);
  }
  std::sort(wanted.begin(), wanted.end());
  // One entry a descriptor, with every event asked of it.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (kept > 0 && wanted[kept - 1].first == wanted[i].first) {
      wanted[kept - 1].second |= wanted[i].second;
    } else {
      wanted[kept++] = wanted[i];
    }
  }
  wanted.resize(kept);

  const auto byFd = [](const std::pair<int, std::uint32_t>& a, const std::pair<int, std::uint32_t>& b) {
    return a.first < b.first;
  };
  const auto inWanted = [&](int fd) { return std::binary_search(wanted.begin(), wanted.end(), std::pair(fd, 0u), byFd); };
  const bool someLeft = std::any_of(state->watched.begin(), state->watched.end(),
                                    [&](const auto& entry) { return !inWanted(entry.first); });
  if (someLeft || state->epollFd < 0) {
    if (replaceEpollSet(wanted)) std::swap(state->watched, wanted);
  } else {
    for (const auto& [fd, events] : wanted) {
      auto had = std::lower_bound(state->watched.begin(), state->watched.end(), std::pair(fd, 0u), byFd);
      const bool added = had != state->watched.end() && had->first == fd;
      if (!added || had->second != events) setInEpoll(state->epollFd, fd, events, added);
    }
    std::swap(state->watched, wanted);
  }

  if (state->timeout) {
    state->timeout->invalidate();
    state->timeout.reset();
  }
  if (timeoutMs >= 0) {
    state->timeout = th::Timer::create(timeoutMs / 1000.0, false, [](th::Timer&) { turn(); });
    th::RunLoop::main().addTimer(state->timeout, th::kCommonModes);
  }
}

// Dispatches what is ready, then runs GLib's prepare/query/check once
// without waiting to learn what to watch until the next turn.
void turn() {
  if (!state) return;
  GMainContext* context = state->context;
  int dispatched = 0;
  while (dispatched < kMaxDispatchesPerTurn && g_main_context_iteration(context, FALSE)) ++dispatched;

  gint priority = 0;
  gint timeoutMs = -1;
  gint count = 0;
  for (int round = 0; round < kMaxDispatchesPerTurn; ++round) {
    g_main_context_prepare(context, &priority);
    if (state->polled.size() < 8) state->polled.resize(8);
    count = g_main_context_query(context, priority, &timeoutMs, state->polled.data(),
                                 static_cast<gint>(state->polled.size()));
    if (count > static_cast<gint>(state->polled.size())) {
      state->polled.resize(static_cast<std::size_t>(count));
      count = g_main_context_query(context, priority, &timeoutMs, state->polled.data(), count);
    }
    for (gint i = 0; i < count; ++i) state->polled[i].revents = 0;
    if (!g_main_context_check(context, priority, state->polled.data(), count)) break;
    g_main_context_dispatch(context);
    timeoutMs = 0;
  }
  watch(count, timeoutMs);
}

}  // namespace

bool GlibContextPump::start() {
  if (state) return true;
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return false;
  state = new PumpState;
  state->context = context;
  turn();
  return true;
}

void GlibContextPump::stop() {
  if (!state) return;
  if (state->source) state->source->invalidate();
  if (state->epollFd >= 0) ::close(state->epollFd);
  if (state->timeout) state->timeout->invalidate();
  g_main_context_release(state->context);
  delete state;
  state = nullptr;
}

void GlibContextPump::poke() {
  if (!state || state->pokeQueued) return;
  state->pokeQueued = true;
  th::RunLoop::main().perform([] {
    if (!state) return;
    state->pokeQueued = false;
    turn();
  });
}

}  // namespace platform::ui::accessibility_bus
