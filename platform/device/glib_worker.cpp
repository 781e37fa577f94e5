#include "platform/device/glib_worker.h"

#include <thread>

namespace platform::device {
namespace {

struct Worker {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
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

gboolean runWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void freeWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GMainContext* glibWorkerContext() { return worker().context; }

void runOnGlibWorker(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, runWork, new std::function<void()>(std::move(work)), freeWork);
  g_source_attach(source, worker().context);
  g_source_unref(source);
}

}  // namespace platform::device
