// libFuzzer entry for the readers of DHCP leases:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/dhcp_lease_fuzzer -max_total_time=60 build/fuzz/work/dhcp_lease tests/fuzz/corpus/dhcp_lease

#include "tests/fuzz/dhcp_lease_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseDhcpLease(data, size);
  return 0;
}
