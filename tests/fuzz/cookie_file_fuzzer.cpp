// libFuzzer entry for the cookie store's file:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/cookie_file_fuzzer -max_total_time=60 build/fuzz/work/cookie_file tests/fuzz/corpus/cookie_file

#include "tests/fuzz/cookie_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseCookieFile(data, size);
  return 0;
}
