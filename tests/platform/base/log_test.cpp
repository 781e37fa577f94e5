/*
 * Checks that log formats printf-style arguments and hands each finished line to the sink
 * installed by setLogSink, even when four threads log at once.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/regex.h"

namespace platform::base {
namespace {

TEST(LogTest, FormatsWholeLinesFromManyThreads) {
  std::mutex mutex;
  std::vector<std::string> lines;
  const auto previous = setLogSink([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  log("content(%ld) is too long, must < %ld", 117L, 116L);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) log("thread %d line %d %s", t, i, std::string(300, 'x').c_str());
    });
  }
  for (auto& thread : threads) thread.join();
  setLogSink(previous);

  // 201 is the first line plus 4 threads × 50 lines; each later line must match the whole pattern,
  // so a line that is split or mixed with another thread's fails.
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[0], "content(117) is too long, must < 116");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(matchesPattern(lines[i], "thread [0-3] line [0-9]+ x{300}")) << lines[i];
  }
}

}  // namespace
}  // namespace platform::base
