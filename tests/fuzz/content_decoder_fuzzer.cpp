// libFuzzer entry for the URL connection's content decoder:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/content_decoder_fuzzer -max_total_time=60 build/fuzz/work/content_decoder tests/fuzz/corpus/content_decoder

#include "tests/fuzz/content_decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseContentDecoder(data, size);
  return 0;
}
