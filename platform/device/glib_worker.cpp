#include "platform/device/glib_worker.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace platform::device {
namespace {

struct Worker {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Work passes to the thread under our own lock rather than as the idle
  // source's data: GLib's locks are futexes ThreadSanitizer cannot see, so
  // only this lock shows that the work was made before it runs.
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  std::thread thread{[this] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
  }};
};

Worker& worker() {
  // Never destroyed: the thread runs for the life of the process.
  static Worker* w = [] {
    auto* made = new Worker();
    made->thread.detach();
    return made;
  }();
  return *w;
}

// One idle source is attached per queued work, so each runs the oldest.
gboolean runNext(gpointer data) {
  auto& w = *static_cast<Worker*>(data);
  std::function<void()> work;
  {
    std::lock_guard lock(w.mutex);
    work = std::move(w.queue.front());
    w.queue.pop_front();
  }
  work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void runOnGlibWorker(std::function<void()> work) {
  Worker& w = worker();
  {
    std::lock_guard lock(w.mutex);
    w.queue.push_back(std::move(work));
  }
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, runNext, &w, nullptr);
  g_source_attach(source, w.context);
  g_source_unref(source);
}

}  // namespace platform::device
