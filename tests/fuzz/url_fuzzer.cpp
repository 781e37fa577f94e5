// libFuzzer entry for URLs, percent-escapes, HTTP dates and text decoding:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/url_fuzzer -max_total_time=60 build/fuzz/work/url tests/fuzz/corpus/url

#include "tests/fuzz/url_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseUrlReaders(data, size);
  return 0;
}
