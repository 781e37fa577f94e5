// libFuzzer entry for the JSON reader:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/json_fuzzer -max_total_time=60 build/fuzz/work/json tests/fuzz/corpus/json

#include "tests/fuzz/json_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseJsonReader(data, size);
  return 0;
}
