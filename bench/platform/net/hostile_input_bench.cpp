// What hostile input costs the URL loader's readers:
// - a gzip bomb (611 KiB that inflate to 600 MiB) fetched with
//   URLConnection::sendSynchronousRequest from a scripted server on
//   loopback: time to the refusal, and the process's peak resident memory
//   ("peak_rss_mib": the bomb alone, as it runs first);
// - one lasting cookie set in a store kept in a file: the time the caller
//   waits (the file is written in the background);
// - a store made over a full file (kMaximumCookies cookies, a few sites at
//   their cap): the time to read it back.
//
//   build/default/bench/platform/net/platform_net_input_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/cookie_file.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/stream_error.h"
#include "platform/net/url_connection.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace platform;

std::string gzipBomb(std::size_t inflated) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1024 * 1024, '\0');
  std::string out;
  char buffer[65536];
  for (std::size_t left = inflated; left > 0 || stream.avail_in > 0;) {
    if (stream.avail_in == 0 && left > 0) {
      const std::size_t take = std::min(left, zeros.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(take);
      left -= take;
    }
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, left == 0 && stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_GzipBombRefused(benchmark::State& state) {
  std::string error;
  static auto* server = courier::testing::ScriptedServer::start(&error).release();
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  static const std::string bomb = gzipBomb(600u * 1024 * 1024);
  server->setRoute("/bomb", {courier::testing::ScriptStep::send(courier::testing::rawHttpResponse(
                                200, {{"Content-Encoding", "gzip"}}, bomb))});
  const net::URLRequest request(*base::Url::parse(server->url("/bomb")));
  for (auto _ : state) {
    base::Error failure;
    auto body = net::URLConnection::sendSynchronousRequest(request, nullptr, &failure);
    if (body || failure.code() != net::kNetworkErrorDataLengthExceedsMaximum) {
      state.SkipWithError("the bomb was not refused as too large");
      return;
    }
  }
  state.counters["body_kib"] = static_cast<double>(bomb.size()) / 1024.0;
  state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK(BM_GzipBombRefused)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LastingCookieSet(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "courier-cookie-bench";
  std::filesystem::remove_all(folder);
  {
    net::CookieStorage store((folder / "cookies").string());
    const auto later = base::now() + std::chrono::hours(24);
    std::size_t i = 0;
    for (auto _ : state) {
      store.setCookie(net::Cookie::make("c" + std::to_string(i++ % 40), "value", "h.example", "/", later));
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LastingCookieSet)->Unit(benchmark::kMicrosecond);

void BM_FullCookieFileLoad(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "courier-cookie-load-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "cookies").string();
  const auto later = base::now() + std::chrono::hours(24);
  std::vector<net::Cookie> cookies;
  for (std::size_t i = 0; i < net::CookieStorage::kMaximumCookies; ++i) {
    const std::string host = "s" + std::to_string(i / net::CookieStorage::kMaximumCookiesPerSite) + ".example";
    cookies.push_back(net::Cookie::make("c" + std::to_string(i), "value", host, "/", later));
  }
  std::FILE* out = std::fopen(file.c_str(), "wb");
  const std::string text = net::cookieFileText(cookies);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  for (auto _ : state) {
    net::CookieStorage store(file);
    benchmark::DoNotOptimize(store.cookies().size());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FullCookieFileLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
