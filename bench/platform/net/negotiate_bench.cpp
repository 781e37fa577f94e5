// What a Negotiate exchange with a user name and password leaves behind:
// heap in use (glibc's count) after warming up, then after kExchanges more
// contexts for the NTLM user of a test realm (credentials from the password,
// then the first token), as bytes per exchange ("heap_growth_per_exchange").
// The NTLM mechanism keeps a few kilobytes for each set of password
// credentials it is asked to make.
//
//   build/default/bench/platform/net/platform_net_negotiate_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/net/auth_negotiate.h"
#include "tests/support/kerberos_realm.h"

namespace {

using courier::testing::KerberosRealm;

KerberosRealm* realm() {
  static KerberosRealm* started = [] {
    std::string error;
    auto made = KerberosRealm::start(&error);
    if (!made) std::fprintf(stderr, "no realm: %s\n", error.c_str());
    return made.release();
  }();
  return started;
}

bool exchange() {
  std::string error;
  auto context = platform::net::NegotiateContext::create("localhost", KerberosRealm::kNtlmUser,
                                                         KerberosRealm::kNtlmPassword, KerberosRealm::kNtlmDomain, &error);
  return context && context->step({}, &error).has_value();
}

void BM_NegotiatePasswordExchangeHeapGrowth(benchmark::State& state) {
  if (!realm()) {
    state.SkipWithError("no Kerberos realm");
    return;
  }
  constexpr int kExchanges = 200;
  for (int warm = 0; warm < 5; ++warm) exchange();
  double growth = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < kExchanges; ++i) {
      if (!exchange()) state.SkipWithError("the exchange failed");
    }
    const auto after = mallinfo2().uordblks;
    growth = (static_cast<double>(after) - static_cast<double>(before)) / kExchanges;
  }
  state.counters["heap_growth_per_exchange"] = growth;
}

BENCHMARK(BM_NegotiatePasswordExchangeHeapGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
