// libFuzzer entry for the URL cache's files and the cache rules:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/url_cache_file_fuzzer -max_total_time=60 build/fuzz/work/url_cache_file tests/fuzz/corpus/url_cache_file

#include "tests/fuzz/url_cache_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseUrlCacheFile(data, size);
  return 0;
}
