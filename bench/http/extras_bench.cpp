// The gzip inflater and the multipart form builder.
//
//   BM_InflaterChunks/<chunk>   a 50 MB gzip response body inflated the way
//                               the engine inflates it while reading, in
//                               reads of <chunk> bytes; MB/s of inflated
//                               output, vs_64k the speed against 64 KB reads
//                               (1 is as fast), and inflater_ratio (in the
//                               tools' rows) against the tools on the same file
//   BM_GzipTool / BM_PigzTool   `gzip -dc` / `pigz -dc` on that file, output
//                               to /dev/null (whole process, wall time)
//   BM_MultipartBody100MB       a form with a 100 MB file part built into its
//                               body file; peak_rss_growth_mb is how much the
//                               process's peak resident memory grew meanwhile
//
//   build/bench/http/courier_http_extras_bench

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "http/nk_data_compressor.h"
#include "http/nk_data_decompressor.h"
#include "http/nk_form_data_request.h"
#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

// Declared so posix_spawn can hand this process's environment to the spawned tool.
extern char** environ;

namespace {

using courier::http::NKDataCompressor;
using courier::http::NKDataDecompressor;
using courier::http::NKFormDataRequest;

// 50 MiB of inflated text (52,428,800 bytes); BM_InflaterChunks requires exactly this many output
// bytes.
constexpr std::size_t kInflatedSize = 50u << 20;
// upload.bin is written in 1 MiB blocks until it reaches this size, 100 blocks in all.
constexpr std::size_t kFormFileSize = 100u << 20;

// Created on first use and never deleted, so it stays valid for every benchmark; it holds body.gz,
// upload.bin and the multipart benchmark's home folder.
courier::testing::TempDir& folder() {
  static auto* dir = new courier::testing::TempDir("courier-extras-bench");
  return *dir;
}

// Text-like data (log lines with varying numbers): gzip shrinks it about
// 4 to 6 times, like the JSON and text bodies the engine carries.
std::string makeBody(std::size_t size) {
  // The fixed seed gives the same body, and so the same compressed file, on every run, so every
  // chunk size and tool gets identical input.
  std::mt19937 random(11);
  std::string body;
  // The extra 128 bytes leave room for the last record, which can run past size before the resize
  // below trims it.
  body.reserve(size + 128);
  static const char* words[] = {"parcel", "cabinet", "courier", "pickup", "status", "box", "large", "small"};
  while (body.size() < size) {
    body += "{\"id\":" + std::to_string(random() % 1000000) + ",\"kind\":\"" + words[random() % 8] +
            "\",\"cabinet\":" + std::to_string(random() % 500) + ",\"note\":\"" + words[random() % 8] + " " +
            words[random() % 8] + "\"}\n";
  }
  // Cuts the last record wherever size falls, so the body is exactly size bytes.
  body.resize(size);
  return body;
}

// The compressed bytes stay in memory for the inflater, and path points at the same bytes on disk
// for the tools.
struct GzipFixture {
  std::string path;
  std::string compressed;
};

const GzipFixture& gzipFixture() {
  static auto* fixture = [] {
    auto* f = new GzipFixture;
    f->compressed = *NKDataCompressor::compressData(makeBody(kInflatedSize), nullptr);
    f->path = folder().writeFile("body.gz", f->compressed);
    return f;
  }();
  return *fixture;
}

// Average seconds per pass, shared between benchmarks: the 64 KB inflater row sets
// inflaterSeconds, and the later rows read it, so their ratios appear only after that row has run.
double inflaterSeconds = 0;
double gzipSeconds = 0;
double pigzSeconds = 0;

void BM_InflaterChunks(benchmark::State& state) {
  const auto& fixture = gzipFixture();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  double seconds = 0;
  std::size_t produced = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // A fresh decompressor each pass, so every pass starts at the gzip header.
    auto decompressor = NKDataDecompressor::decompressor();
    produced = 0;
    // With 16384-byte chunks and 10,000,000 compressed bytes there are 611 calls, the last one
    // 5,760 bytes (10,000,000 − 610 × 16384).
    for (std::size_t at = 0; at < fixture.compressed.size(); at += chunk) {
      std::size_t length = std::min(chunk, fixture.compressed.size() - at);
      auto out = decompressor->uncompressBytes(
          reinterpret_cast<const std::uint8_t*>(fixture.compressed.data() + at), length, nullptr);
      // A call may return nothing while it waits for more input; that counts as zero bytes.
      produced += out ? out->size() : 0;
      benchmark::DoNotOptimize(out);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Requires both the end of the stream and the exact size, so a short or overlong output marks
    // the row as failed.
    if (!decompressor->streamEnded() || produced != kInflatedSize) state.SkipWithError("inflation incomplete");
  }
  seconds /= static_cast<double>(state.iterations());
  // vs_64k is the 64 KB time over this row's time: 0.5 s at 64 KB against 0.4 s here gives 1.25.
  if (chunk == 65536) inflaterSeconds = seconds;
  else if (inflaterSeconds > 0) state.counters["vs_64k"] = inflaterSeconds / seconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * produced));
  // 50 MiB in an average of 0.5 s reports 100.
  state.counters["MB_per_s"] = static_cast<double>(kInflatedSize) / (1 << 20) / seconds;
}
// 65536 is listed first so inflaterSeconds is set before the 16 KB and 256 KB rows run.
BENCHMARK(BM_InflaterChunks)->Arg(65536)->Arg(16384)->Arg(262144)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs "<tool> -dc <file>" with its output to /dev/null; wall seconds.
double runTool(const std::string& tool) {
  std::string program = courier::testing::findProgram(tool);
  // A zero return means not found, spawn failed or bad exit; benchmarkTool reads zero as "not
  // available".
  if (program.empty()) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout, descriptor 1, is opened on /dev/null, so the inflated output costs no pipe
  // or file.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = gzipFixture().path;
  std::vector<char*> argv = {program.data(), const_cast<char*>("-dc"), path.data(), nullptr};
  // Taken before the spawn, so the time includes process start-up.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void benchmarkTool(benchmark::State& state, const std::string& tool, double* seconds) {
  // Builds the fixture before any timing, so the first run is not charged for the compression.
  gzipFixture();
  double total = 0;
  for (auto _ : state) {
    double once = runTool(tool);
    if (once == 0) {
      state.SkipWithError((tool + " is not available").c_str());
      return;
    }
    total += once;
  }
  *seconds = total / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(kInflatedSize) / (1 << 20) / *seconds;
  // inflater_ratio is tool seconds over inflater seconds: 0.6 / 0.5 gives 1.2, meaning the
  // inflater is faster.
  if (inflaterSeconds > 0) state.counters["inflater_ratio"] = *seconds / inflaterSeconds;
}

void BM_GzipTool(benchmark::State& state) { benchmarkTool(state, "gzip", &gzipSeconds); }
void BM_PigzTool(benchmark::State& state) { benchmarkTool(state, "pigz", &pigzSeconds); }
BENCHMARK(BM_GzipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PigzTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is the peak resident set in kB; stol skips the padding and stops at " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// On Linux, writing 5 to clear_refs resets VmHWM to the current resident size.
void resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void BM_MultipartBody100MB(benchmark::State& state) {
  platform::base::AppFolders::setHomeForTesting(folder().path());
  std::string path = folder().file("upload.bin");
  // Written only when missing, then reused on later runs.
  if (!platform::base::FileManager::fileExists(path)) {
    std::ofstream out(path, std::ios::binary);
    std::string block = makeBody(1 << 20);
    for (std::size_t written = 0; written < kFormFileSize; written += block.size()) out << block;
  }
  double growthMiB = 0;
  for (auto _ : state) {
    // Resetting the peak first means before is the resident size now, so the growth belongs to
    // this build alone.
    resetPeakRss();
    long before = peakRssKiB();
    auto request = NKFormDataRequest::requestWithURL(platform::base::Url::parse("http://127.0.0.1:9/form"));
    request->addPostValue("courier", "name");
    request->addFile(path, "photo");
    request->buildPostBody();
    // The body holds the whole file plus the form fields, so a length below the file size means it
    // was not fully built.
    if (request->error() || request->postLength() < kFormFileSize) state.SkipWithError("body not built");
    // Keeps the largest growth over all iterations, converted from kB to MiB.
    growthMiB = std::max(growthMiB, static_cast<double>(peakRssKiB() - before) / 1024.0);
    // Deleting the body file is left out of the timed work.
    state.PauseTiming();
    platform::base::FileManager::removeItem(request->postBodyFilePath());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFormFileSize));
  state.counters["peak_rss_growth_mb"] = growthMiB;
}
BENCHMARK(BM_MultipartBody100MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
