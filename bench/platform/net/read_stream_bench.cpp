// 10,000 keep-alive GETs of a small body from nginx on loopback, through the
// read stream (the engine's pattern: a new stream with the same stream id
// takes the socket, then the old stream is closed) and through libcurl with
// one reused easy handle. Prints requests per second of each and their ratio.
//
//   build/bench/platform/net/platform_net_bench

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/net/read_stream.h"
#include "platform/threads/run_loop.h"
#include "tests/support/nginx_server.h"

namespace {

// Both benchmarks run exactly this many iterations, so each rate is measured over the same number
// of requests.
constexpr int kRequests = 10000;

// Starts nginx once, on first call, and writes a 512-byte body. If nginx fails to start, the
// process exits, since no benchmark can run without it. The server is released into a raw pointer
// that lives until main deletes it after the benchmarks have shut down.
courier::testing::NginxServer& nginx() {
  static auto* server = [] {
    std::string error;
    auto started = courier::testing::NginxServer::start({}, &error);
    if (!started) {
      std::fprintf(stderr, "nginx: %s\n", error.c_str());
      std::exit(1);
    }
    started->writeDocument("small.txt", std::string(512, 's'));
    return started.release();
  }();
  return *server;
}

// Each iteration sends the same request on a new stream with a persistent connection and the same
// StreamID. It then runs the current run loop until the client reports the end or an error.
void BM_ReadStreamKeepAliveGets(benchmark::State& state) {
  using namespace platform;
  auto url = *base::Url::parse(nginx().httpURL("/small.txt"));
  auto request = net::HttpMessage::createRequest("GET", url, net::kHTTPVersion1_1);
  request->setHeaderFieldValue("User-Agent", "courier-bench");
  auto& loop = threads::RunLoop::current();
  // Keeps the last finished stream open. It is closed only after the next stream has finished, or
  // after the loop for the final stream.
  std::shared_ptr<net::ReadStream> previous;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto stream = net::ReadStream::create(request);
    stream->setAttemptPersistentConnection(true);
    stream->setProperty("StreamID", 1);
    bool done = false;
    // Each bytes-available event reads at most 16384 bytes. An error both marks the run skipped
    // and sets done, so the loop below still ends.
    stream->setClient(net::kStreamEventHasBytesAvailable | net::kStreamEventEndEncountered | net::kStreamEventErrorOccurred,
                      [&](net::ReadStream& s, net::StreamEvent event) {
                        if (event == net::kStreamEventHasBytesAvailable) {
                          std::uint8_t buffer[16384];
                          auto n = s.read(buffer, sizeof buffer);
                          if (n > 0) bytes += static_cast<std::size_t>(n);
                        } else {
                          if (event == net::kStreamEventErrorOccurred) state.SkipWithError("stream error");
                          done = true;
                        }
                      });
    stream->scheduleInRunLoop(loop, threads::kDefaultRunLoopMode);
    stream->open();
    while (!done) loop.runMode(threads::kDefaultRunLoopMode, threads::kDistantFuture);
    // The client lambda captures done, bytes and state by reference. Detaching it first means no
    // later event on the kept stream can call a lambda whose done no longer exists.
    stream->setClient(0, nullptr);
    stream->unscheduleFromRunLoop(loop, threads::kDefaultRunLoopMode);
    if (previous) previous->close();
    previous = stream;
  }
  if (previous) previous->close();
  // kIsRate divides the iteration count by the run's time. That is wall-clock time here because of
  // UseRealTime, so 10,000 requests in 2 s report 5,000.
  state.counters["requests_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// libcurl write callback: returning size * count tells libcurl that every byte was taken, and a
// smaller value would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

void BM_CurlKeepAliveGets(benchmark::State& state) {
  std::string url = nginx().httpURL("/small.txt");
  // One easy handle is reused for every request so libcurl can keep its connection to nginx alive
  // between performs.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "courier-bench");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Keeps libcurl from using signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Cleared per request so bytes adds only this response's body.
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl error");
    bytes += body.size();
  }
  curl_easy_cleanup(curl);
  state.counters["requests_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_ReadStreamKeepAliveGets)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CurlKeepAliveGets)->Iterations(kRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Remembers each benchmark's rate so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records each run's requests_per_second by benchmark name before the console prints it. A later
  // run with the same name overwrites the earlier value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto found = run.counters.find("requests_per_second");
      if (found != run.counters.end()) rates_[run.benchmark_name()] = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Picks the two rates by substring of the benchmark name and prints the ratio only when both
  // ran. For example, 9,000 and 10,000 requests/s give 0.90x.
  void Finalize() override {
    ConsoleReporter::Finalize();
    double ours = 0, curl = 0;
    for (const auto& [name, rate] : rates_) {
      if (name.find("ReadStream") != std::string::npos) ours = rate;
      if (name.find("Curl") != std::string::npos) curl = rate;
    }
    if (ours > 0 && curl > 0) {
      std::printf("read stream %.0f requests/s, libcurl %.0f requests/s, ratio %.2fx (goal 0.9x)\n", ours, curl,
                  ours / curl);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

// curl_global_init comes before any easy handle exists. nginx() is called before the run so its
// startup is not timed, and the server is deleted after Shutdown but before curl_global_cleanup.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  nginx();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  delete &nginx();
  curl_global_cleanup();
  return 0;
}
