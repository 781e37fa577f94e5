// The request engine beside libcurl against nginx on loopback.
//
//   BM_CurlKeepAliveGets    10,000 GETs of a small file, 4 threads each with
//                           one reused easy handle (4 kept-alive connections)
//   BM_EngineKeepAliveGets  the same 10,000 GETs as NKHTTPRequest objects
//                           started asynchronously (the shared queue runs 4
//                           at a time), callbacks on the main thread; the
//                           counter ratio_vs_curl is engine / curl, and
//                           cpu_ratio_vs_curl the process CPU per request
//                           against curl's (lower is better);
//                           context_switches_per_request (both) counts the
//                           process's voluntary and involuntary switches
//   BM_EngineKeepAliveGetsFed  the same, the queue refilled as requests end
//                           (16 queued at most) and a finished request
//                           dropped, as callers do: the goal's measure,
//                           with the same counters
//   BM_EngineDownload200MB  one 200 MB file to a destination path; the
//                           counter peak_rss_mb is the process's peak
//                           resident memory during the download
//   BM_EngineRequestAllocations  C++ heap allocations (operator new) of
//                           the engine: allocs/bytes_per_request_object for
//                           making a request and setting its two closures
//                           (main thread), allocs/bytes_per_request_run for
//                           running it to its report (every thread), 4 at a
//                           time on kept-alive connections; held_bytes_per_
//                           request_object and held_bytes_per_finished_request
//                           the heap in use per request kept by its caller,
//                           made and once finished (what fresh pages pay for)
//
//   build/bench/http/courier_http_bench

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "http/nk_http_request.h"
#include "platform/base/app_folders.h"
#include "platform/threads/run_loop.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

// Allocation counting, on only while BM_EngineRequestAllocations measures
// (the other benchmarks pay one relaxed load per allocation).
namespace allocation_count {
std::atomic<bool> enabled{false};
std::atomic<std::uint64_t> count{0};
std::atomic<std::uint64_t> bytes{0};
thread_local std::uint64_t threadCount = 0;
thread_local std::uint64_t threadBytes = 0;

void* allocate(std::size_t size) {
  if (enabled.load(std::memory_order_relaxed)) {
    count.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    ++threadCount;
    threadBytes += size;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
}  // namespace allocation_count

void* operator new(std::size_t size) { return allocation_count::allocate(size); }
void* operator new[](std::size_t size) { return allocation_count::allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using courier::http::NKHTTPRequest;

constexpr int kRequests = 10000;
constexpr int kParallel = 4;
double curlRequestsPerSecond = 0;
double curlCpuPerRequest = 0;

// CPU seconds of this process (every thread) so far: steadier than wall
// time on a shared machine.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Context switches of this process so far, voluntary (a thread slept) and
// involuntary (it was preempted): the hand-offs between threads a request
// costs, which a busy machine turns into rescheduling.
double processContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// Records CPU microseconds per request (and, for the engine, against curl).
void reportCpu(benchmark::State& state, double cpuSeconds, bool isCurl) {
  const double perRequest = cpuSeconds / (static_cast<double>(state.iterations()) * kRequests);
  state.counters["cpu_us_per_request"] = perRequest * 1e6;
  if (isCurl) {
    curlCpuPerRequest = perRequest;
  } else if (curlCpuPerRequest > 0) {
    state.counters["cpu_ratio_vs_curl"] = perRequest / curlCpuPerRequest;
  }
}

courier::testing::NginxServer& nginx() {
  static auto* server = [] {
    std::string error;
    courier::testing::NginxOptions options;
    options.keepaliveRequests = 100000;
    auto started = courier::testing::NginxServer::start(options, &error);
    if (!started) {
      std::fprintf(stderr, "nginx: %s\n", error.c_str());
      std::exit(1);
    }
    started->writeDocument("small.bin", std::string(512, 's'));
    return started.release();
  }();
  return *server;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_CurlKeepAliveGets(benchmark::State& state) {
  std::string address = nginx().httpURL("/small.bin");
  const double cpuStart = processCpuSeconds();
  const double switchesStart = processContextSwitches();
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kParallel; ++t) {
      threads.emplace_back([&] {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        for (int i = 0; i < kRequests / kParallel; ++i) {
          if (curl_easy_perform(curl) != CURLE_OK) ++failures;
        }
        curl_easy_cleanup(curl);
      });
    }
    for (auto& thread : threads) thread.join();
    if (failures > 0) state.SkipWithError("curl failures");
  }
  reportCpu(state, processCpuSeconds() - cpuStart, true);
  state.counters["context_switches_per_request"] =
      (processContextSwitches() - switchesStart) / (static_cast<double>(state.iterations()) * kRequests);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRequests, benchmark::Counter::kIsRate);
}

void BM_EngineKeepAliveGets(benchmark::State& state) {
  auto address = *platform::base::Url::parse(nginx().httpURL("/small.bin"));
  auto& loop = platform::threads::RunLoop::main();
  double elapsed = 0;
  double cpu = 0;
  double switches = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const double switchesStart = processContextSwitches();
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    std::vector<std::shared_ptr<NKHTTPRequest>> requests;
    requests.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) {
      auto request = NKHTTPRequest::requestWithURL(address);
      request->setCompletionBlock([&done] { ++done; });
      request->setFailedBlock([&done, &failed] {
        ++failed;
        ++done;
      });
      requests.push_back(request);
      request->startAsynchronous();
    }
    loop.runUntil([&] { return done.load() == kRequests; }, 300);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += processCpuSeconds() - cpuStart;
    switches += processContextSwitches() - switchesStart;
    if (failed > 0) state.SkipWithError("engine failures");
    requests.clear();
    loop.runUntil([] { return false; }, 0.05);  // closures released on this thread
  }
  reportCpu(state, cpu, false);
  state.counters["context_switches_per_request"] = switches / (static_cast<double>(state.iterations()) * kRequests);
  double rate = static_cast<double>(state.iterations()) * kRequests / elapsed;
  state.counters["requests_per_second"] = rate;
  if (curlRequestsPerSecond > 0) state.counters["ratio_vs_curl"] = rate / curlRequestsPerSecond;
}

// The same 10,000 GETs, but the queue is kept short: a finished request
// starts the next one (16 waiting at most), which measures the engine rather
// than the cost of a queue holding thousands of waiting operations.
void BM_EngineKeepAliveGetsFed(benchmark::State& state) {
  auto address = *platform::base::Url::parse(nginx().httpURL("/small.bin"));
  auto& loop = platform::threads::RunLoop::main();
  double elapsed = 0;
  double cpu = 0;
  double switches = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    const double switchesStart = processContextSwitches();
    int started = 0;
    int done = 0;
    int failed = 0;
    std::function<void()> startOne = [&] {
      auto request = NKHTTPRequest::requestWithURL(address);
      // Closures run on this (the main) thread.
      request->setCompletionBlock([&] {
        ++done;
        if (started < kRequests) startOne();
      });
      request->setFailedBlock([&] {
        ++failed;
        ++done;
        if (started < kRequests) startOne();
      });
      ++started;
      request->startAsynchronous();
    };
    for (int i = 0; i < 16; ++i) startOne();
    loop.runUntil([&] { return done == kRequests; }, 300);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += processCpuSeconds() - cpuStart;
    switches += processContextSwitches() - switchesStart;
    if (failed > 0) state.SkipWithError("engine failures");
    loop.runUntil([] { return false; }, 0.05);
  }
  reportCpu(state, cpu, false);
  state.counters["context_switches_per_request"] = switches / (static_cast<double>(state.iterations()) * kRequests);
  double rate = static_cast<double>(state.iterations()) * kRequests / elapsed;
  state.counters["requests_per_second"] = rate;
  if (curlRequestsPerSecond > 0) state.counters["ratio_vs_curl"] = rate / curlRequestsPerSecond;
}

// Reads the curl rate measured just before, for the ratio.
void BM_CurlKeepAliveGetsRecorded(benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  BM_CurlKeepAliveGets(state);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curlRequestsPerSecond = static_cast<double>(state.iterations()) * kRequests / elapsed;
}

void BM_EngineRequestAllocations(benchmark::State& state) {
  constexpr int kCounted = 2000;
  namespace counting = allocation_count;
  auto address = *platform::base::Url::parse(nginx().httpURL("/small.bin"));
  auto& loop = platform::threads::RunLoop::main();
  std::uint64_t objectCount = 0, objectBytes = 0, runCount = 0, runBytes = 0;
  double heldObjectBytes = 0, heldFinishedBytes = 0;
  for (auto _ : state) {
    const double heapBefore = static_cast<double>(mallinfo2().uordblks);
    int done = 0;
    int failed = 0;
    std::vector<std::shared_ptr<NKHTTPRequest>> requests;
    requests.reserve(kCounted);
    counting::enabled = true;
    const std::uint64_t threadCountBefore = counting::threadCount;
    const std::uint64_t threadBytesBefore = counting::threadBytes;
    for (int i = 0; i < kCounted; ++i) {
      auto request = NKHTTPRequest::requestWithURL(address);
      request->setCompletionBlock([&done] { ++done; });
      request->setFailedBlock([&done, &failed] {
        ++failed;
        ++done;
      });
      requests.push_back(std::move(request));
    }
    heldObjectBytes += static_cast<double>(mallinfo2().uordblks) - heapBefore;
    objectCount += counting::threadCount - threadCountBefore;
    objectBytes += counting::threadBytes - threadBytesBefore;
    const std::uint64_t countBefore = counting::count;
    const std::uint64_t bytesBefore = counting::bytes;
    for (auto& request : requests) request->startAsynchronous();
    loop.runUntil([&] { return done == kCounted; }, 300);
    runCount += counting::count - countBefore;
    runBytes += counting::bytes - bytesBefore;
    counting::enabled = false;
    loop.runUntil([] { return false; }, 0.05);  // the network thread's last steps
    heldFinishedBytes += static_cast<double>(mallinfo2().uordblks) - heapBefore;
    if (failed > 0) state.SkipWithError("engine failures");
    requests.clear();
    loop.runUntil([] { return false; }, 0.05);
  }
  const double made = static_cast<double>(state.iterations()) * kCounted;
  state.counters["allocs_per_request_object"] = static_cast<double>(objectCount) / made;
  state.counters["bytes_per_request_object"] = static_cast<double>(objectBytes) / made;
  state.counters["allocs_per_request_run"] = static_cast<double>(runCount) / made;
  state.counters["bytes_per_request_run"] = static_cast<double>(runBytes) / made;
  state.counters["held_bytes_per_request_object"] = heldObjectBytes / made;
  state.counters["held_bytes_per_finished_request"] = heldFinishedBytes / made;
}

long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_EngineDownload200MB(benchmark::State& state) {
  constexpr std::size_t kSize = 200u * 1024 * 1024;
  std::string path = nginx().documentRoot() + "/large.bin";
  {
    // Written in chunks so that making the file does not raise the peak.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string chunk(1 << 20, 'L');
    for (std::size_t written = 0; written < kSize; written += chunk.size()) {
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    }
    ::close(fd);
  }
  courier::testing::TempDir dir("courier-http-bench");
  auto address = *platform::base::Url::parse(nginx().httpURL("/large.bin"));
  long before = 0;
  long peak = 0;
  for (auto _ : state) {
    resetPeakResident();
    before = peakResidentKilobytes();
    auto request = NKHTTPRequest::requestWithURL(address);
    request->setDownloadDestinationPath(dir.file("large.bin"));
    request->setAllowCompressedResponse(false);
    request->startSynchronous();
    peak = peakResidentKilobytes();
    if (request->error()) state.SkipWithError(request->error()->description().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024.0;
  state.counters["peak_growth_mb"] = static_cast<double>(peak - before) / 1024.0;
  ::unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_CurlKeepAliveGetsRecorded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineKeepAliveGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineKeepAliveGetsFed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRequestAllocations)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineDownload200MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  courier::testing::TempDir home("courier-http-bench-home");
  platform::base::AppFolders::setHomeForTesting(home.path());
  NKHTTPRequest::setDefaultUserAgentString(std::string("courier-bench"));
  platform::threads::RunLoop::main();  // this thread is the main thread
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
