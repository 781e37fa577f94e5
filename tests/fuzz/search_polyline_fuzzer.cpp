// libFuzzer entry for the search client's polyline decoder:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/search_polyline_fuzzer -max_total_time=60 build/fuzz/work/search_polyline tests/fuzz/corpus/search_polyline

#include "tests/fuzz/search_polyline_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseSearchPolylineDecoder(data, size);
  return 0;
}
