#include "platform/ui/displays/accessibility_bus/glib_context_pump.h"

#include <glib.h>

#include <map>
#include <memory>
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

struct PumpState {
  GMainContext* context = nullptr;
  std::vector<GPollFD> polled;
  std::map<int, std::shared_ptr<th::FdSource>> watches;
  std::shared_ptr<th::Timer> timeout;
  bool pokeQueued = false;
};

PumpState* state = nullptr;

void turn();

unsigned runLoopEvents(gushort glibEvents) {
  unsigned events = 0;
  if (glibEvents & (G_IO_IN | G_IO_PRI)) events |= th::FdSource::kReadable;
  if (glibEvents & G_IO_OUT) events |= th::FdSource::kWritable;
  return events;
}

// Watches exactly the descriptors GLib asked for, with the union of the
// events asked for each.
void watch(int count, int timeoutMs) {
  std::map<int, unsigned> wanted;
  for (int i = 0; i < count; ++i) wanted[state->polled[i].fd] |= runLoopEvents(state->polled[i].events);
  for (auto it = state->watches.begin(); it != state->watches.end();) {
    auto found = wanted.find(it->first);
    if (found == wanted.end() || found->second == 0) {
      it->second->invalidate();
      it = state->watches.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [fd, events] : wanted) {
    if (events == 0) continue;
    auto& source = state->watches[fd];
    if (source) {
      if (source->events() != events) source->setEvents(events);
      continue;
    }
    source = th::FdSource::create(fd, events, [](th::FdSource&, unsigned) { turn(); });
    th::RunLoop::main().addSource(source, th::kCommonModes);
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
  for (auto& [fd, source] : state->watches) source->invalidate();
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
