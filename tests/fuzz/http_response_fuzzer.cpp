// libFuzzer entry for the response parser:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/http_response_fuzzer -max_total_time=60 build/fuzz/work/http_response tests/fuzz/corpus/http_response

#include "tests/fuzz/http_response_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseResponseParser(data, size);
  return 0;
}
