// Cost of handing closures to the main run loop from several threads: each
// iteration posts a batch from 4 threads while the main loop drains them.

#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/threads/run_loop.h"

namespace {

using platform::threads::RunLoop;

void BM_PostToMainFromFourThreads(benchmark::State& state) {
  constexpr int kPosters = 4;
  const int perThread = static_cast<int>(state.range(0));
  RunLoop& main = RunLoop::main();
  for (auto _ : state) {
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < perThread; ++i) main.perform([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      });
    }
    const int total = kPosters * perThread;
    main.runUntil([&] { return ran.load(std::memory_order_relaxed) == total; }, 60.0);
    for (auto& poster : posters) poster.join();
  }
  state.SetItemsProcessed(state.iterations() * kPosters * perThread);
}
BENCHMARK(BM_PostToMainFromFourThreads)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace
