// libFuzzer entry for the search client's reply frames and response builders:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/search_frame_fuzzer -max_total_time=60 build/fuzz/work/search_frame tests/fuzz/corpus/search_frame

#include "tests/fuzz/search_frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseSearchFrameReader(data, size);
  return 0;
}
