// libFuzzer entry for property lists and keyed archives:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/property_list_fuzzer -max_total_time=60 build/fuzz/work/property_list tests/fuzz/corpus/property_list

#include "tests/fuzz/property_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exercisePropertyListReader(data, size);
  return 0;
}
