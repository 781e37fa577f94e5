// libFuzzer entry for Set-Cookie values:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/set_cookie_fuzzer -max_total_time=60 build/fuzz/work/set_cookie tests/fuzz/corpus/set_cookie

#include "tests/fuzz/set_cookie_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseSetCookieParser(data, size);
  return 0;
}
