// GLib's default context run inside the main loop: its descriptors wake
// the loop, and one GLib has closed is never touched again, though another
// thread may already have opened a file under its number (the sanitizer
// build reports the touch as a race with that thread).

#include <gtest/gtest.h>

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/threads/run_loop.h"
#include "platform/ui/displays/accessibility_bus/glib_context_pump.h"

namespace platform::ui::accessibility_bus {
namespace {

namespace th = platform::threads;

// A pipe whose read end a GLib source of the default context watches.
struct WatchedPipe {
  int fds[2] = {-1, -1};
  guint source = 0;
  int heard = 0;

  bool open() {
    if (::pipe(fds) != 0) return false;
    source = g_unix_fd_add(fds[0], G_IO_IN, &WatchedPipe::readable, this);
    GlibContextPump::poke();
    return source != 0;
  }
  bool ring() const { return ::write(fds[1], "x", 1) == 1; }
  // Removes the source and closes both ends, as GLib's users do.
  void close() {
    if (source) g_source_remove(source);
    source = 0;
    for (int& fd : fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  ~WatchedPipe() { close(); }

  static gboolean readable(gint fd, GIOCondition, gpointer data) {
    char byte;
    if (::read(fd, &byte, 1) == 1) ++static_cast<WatchedPipe*>(data)->heard;
    return G_SOURCE_CONTINUE;
  }
};

TEST(GlibContextPump, AClosedDescriptorIsLeftAloneAndNewOnesStillWake) {
  ASSERT_TRUE(GlibContextPump::start());
  th::RunLoop& loop = th::RunLoop::main();

  WatchedPipe first;
  ASSERT_TRUE(first.open());
  loop.runUntilIdle();
  ASSERT_TRUE(first.ring());
  ASSERT_TRUE(loop.runUntil([&] { return first.heard == 1; }, 30));

  // GLib's side lets the pipe go while the pump still watches its number;
  // another thread takes the number before the pump's next turn, with
  // nothing ordering the two threads.
  const int number = first.fds[0];
  first.close();
  std::atomic<bool> taken{false};
  std::atomic<bool> done{false};
  std::thread other([&] {
    int spare[2];
    if (::pipe(spare) == 0) {
      // The pipe may have got the number itself.
      if (spare[0] != number) {
        ::dup2(spare[0], number);
        ::close(spare[0]);
      }
      if (spare[1] != number) ::close(spare[1]);
    }
    taken.store(true, std::memory_order_relaxed);
    while (!done.load(std::memory_order_relaxed)) std::this_thread::yield();
    ::close(number);
  });
  while (!taken.load(std::memory_order_relaxed)) std::this_thread::yield();
  GlibContextPump::poke();
  loop.runUntilIdle();
  done.store(true, std::memory_order_relaxed);
  other.join();

  // The descriptors GLib watches from now on still wake the loop.
  WatchedPipe second;
  ASSERT_TRUE(second.open());
  loop.runUntilIdle();
  ASSERT_TRUE(second.ring());
  EXPECT_TRUE(loop.runUntil([&] { return second.heard == 1; }, 30));
  second.close();
  GlibContextPump::stop();
}

}  // namespace
}  // namespace platform::ui::accessibility_bus
