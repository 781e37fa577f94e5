// libFuzzer entry for layout files (views from keyed archives):
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/layout_file_fuzzer -max_total_time=60 build/fuzz/work/layout_file tests/fuzz/corpus/layout_file

#include "tests/fuzz/layout_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseLayoutFile(data, size);
  return 0;
}
