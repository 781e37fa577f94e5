// libFuzzer entry for gzip and zlib response bodies through the engine's
// decompressor:
//   build/fuzz/tests/fuzz/gzip_body_fuzzer -max_total_time=60 build/fuzz/work/gzip_body tests/fuzz/corpus/gzip_body

#include "tests/fuzz/gzip_body_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseGzipBody(data, size);
  return 0;
}
