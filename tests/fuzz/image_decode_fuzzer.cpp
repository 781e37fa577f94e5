// libFuzzer entry for the PNG and JPEG decoder:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/image_decode_fuzzer -max_total_time=60 build/fuzz/work/image_decode tests/fuzz/corpus/image_decode

#include "tests/fuzz/image_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseImageDecoder(data, size);
  return 0;
}
