// JSON parsing of a web-service-sized reply: straight into Value, against the
// underlying library's own document parse (the floor our parse builds on).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/json.h"

namespace {

// A parcel-list reply of about 1 MB: an envelope around records with Chinese
// text, numbers and nulls, as the service sends them.
const std::string& reply() {
  // The immediately invoked lambda builds the text once, on the first call.
  static const std::string text = [] {
    std::string out = R"({"code":0,"message":"查询成功","data":{"total":)";
    std::string items;
    int count = 0;
    // Records are appended until the list text reaches 1,000,000 bytes, so the reply ends slightly
    // over 1 MB.
    while (items.size() < 1000000) {
      if (count > 0) items += ',';
      std::string n = std::to_string(count);
      // The fields vary with count: the minute is count % 60, the status is 1 to 3, the phone
      // suffix is 1000 + count % 9000, and the weight is count % 50 followed by ".25".
      items += R"({"number":"SF10000)" + n + R"(","arriveDate":"2026-12-12 08:)" + std::to_string(count % 60) +
               R"(:00","status":)" + std::to_string(count % 3 + 1) +
               R"(,"cabinetAddress":"北京市海淀区中关村大街)" + n + R"(号快递柜","boxSize":"中","type":1,)"
               R"("receiverPhoneNumber":"1380013)" + std::to_string(1000 + count % 9000) +
               R"(","expressId":)" + n + R"(,"authCode":null,"weight":)" + std::to_string(count % 50) + R"(.25})";
      ++count;
    }
    // total is written before the list and equals the number of records in it.
    out += std::to_string(count) + R"(,"list":[)" + items + "]}}";
    return out;
  }();
  return text;
}

void BM_ParseIntoValue(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto value = platform::base::parseJSON(text);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  // Bytes per iteration times iterations gives a throughput figure that compares directly with the
  // library's parse.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseIntoValue)->Unit(benchmark::kMillisecond);

void BM_ParseLibraryDocument(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLibraryDocument)->Unit(benchmark::kMillisecond);

// ordered_json keeps keys in insertion order; this shows what that costs over plain json.
void BM_ParseLibraryOrderedDocument(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto document = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLibraryOrderedDocument)->Unit(benchmark::kMillisecond);

// The reply is parsed once, outside the loop, so only serialization is timed. No byte count is
// set, so only time is reported.
void BM_WriteValue(benchmark::State& state) {
  auto value = platform::base::parseJSON(reply());
  for (auto _ : state) {
    auto text = platform::base::writeJSON(*value);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMillisecond);

}  // namespace
