// The uncaught-exception hook: the handler hears the exception's name,
// reason and call stack before the process ends, on whatever thread threw,
// and handlers chain to the one installed before them.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/base/exceptions.h"
#include "platform/device/uncaught_exception.h"

namespace platform::device {

// Outside the anonymous namespace so that its symbol is exported and shows in
// the call stack.
__attribute__((noinline)) void throwFromDeepInside() {
  base::raise("DZAbstractMethodInvocation", "imageForTile: must be overridden");
}

namespace {

UncaughtExceptionHandler earlier = nullptr;

void firstHandler(const UncaughtException& e) { std::fprintf(stderr, "first heard %s\n", e.name.c_str()); }

void recordingHandler(const UncaughtException& e) {
  bool throwerSeen = false;
  for (const auto& line : e.callStackSymbols) throwerSeen |= line.find("throwFromDeepInside") != std::string::npos;
  std::fprintf(stderr, "name=%s reason=%s frames=%s\n", e.name.c_str(), e.reason.c_str(),
               throwerSeen ? "thrower" : "none");
  if (earlier) earlier(e);
}

TEST(UncaughtExceptionDeathTest, HandlerHearsNameReasonAndStackThenChains) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EQ(uncaughtExceptionHandler(), nullptr);
  EXPECT_DEATH(
      {
        setUncaughtExceptionHandler(firstHandler);
        earlier = uncaughtExceptionHandler();
        setUncaughtExceptionHandler(recordingHandler);
        // A thread of its own: nothing of the test framework catches there.
        std::thread(throwFromDeepInside).join();
      },
      "name=DZAbstractMethodInvocation reason=imageForTile: must be overridden frames=thrower\nfirst heard "
      "DZAbstractMethodInvocation");
}

TEST(UncaughtExceptionDeathTest, PlainExceptionsAreReportedToo) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        setUncaughtExceptionHandler(recordingHandler);
        std::thread([] { throw std::out_of_range("index 7 beyond 3"); }).join();
      },
      "name=std::out_of_range reason=index 7 beyond 3");
}

TEST(UncaughtException, SetAndRead) {
  setUncaughtExceptionHandler(firstHandler);
  EXPECT_EQ(uncaughtExceptionHandler(), &firstHandler);
  setUncaughtExceptionHandler(nullptr);
  EXPECT_EQ(uncaughtExceptionHandler(), nullptr);
}

}  // namespace
}  // namespace platform::device
