// What reading a client identity costs: a file as OpenSSL writes it, and a
// 1 KB file whose MAC asks for 2^31-1 iterations (time to its refusal).
//
//   build/default/bench/platform/security/platform_security_bench

#include <benchmark/benchmark.h>

#include <climits>
#include <string>

#include "platform/security/pkcs12.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace {

constexpr const char* kPassphrase = "parcel lockers";

// Members are built in declaration order: the temp dir, a CA in it, a client certificate, the
// ordinary file, and a legacy-cipher file whose MAC iteration count is rewritten to INT_MAX.
struct Files {
  courier::testing::TempDir dir{"courier-pkcs12-bench"};
  courier::testing::TestCertificateAuthority ca{dir.path()};
  courier::testing::IssuedCertificate client = ca.issue("client");
  std::string ordinary = courier::testing::pkcs12Of(client, {}, kPassphrase);
  std::string overIterated = courier::testing::pkcs12WithCount(
      courier::testing::pkcs12Of(client, {}, kPassphrase, {.legacyCiphers = true}), courier::testing::PKCS12Count::MAC,
      INT_MAX, kPassphrase);
};

// Function-local static, so the files are made once on first use, shared by both benchmarks, and
// the temp dir lives until exit.
const Files& files() {
  static const Files made;
  return made;
}

// Parses the same bytes every iteration and hands the result to DoNotOptimize so the call is kept;
// file_bytes reports the input size.
void read(benchmark::State& state, const std::string& file) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  for (auto _ : state) {
    auto identity = platform::security::readPKCS12(bytes, std::string_view(kPassphrase));
    benchmark::DoNotOptimize(identity);
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_PKCS12ReadOrdinary(benchmark::State& state) { read(state, files().ordinary); }
void BM_PKCS12RefuseOverIteratedMAC(benchmark::State& state) { read(state, files().overIterated); }

BENCHMARK(BM_PKCS12ReadOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PKCS12RefuseOverIteratedMAC)->Unit(benchmark::kMicrosecond);

}  // namespace
