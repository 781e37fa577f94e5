// libFuzzer entry for the PKCS#12 client identity reader:
//   build/fuzz/tests/fuzz/pkcs12_fuzzer -max_total_time=60 build/fuzz/work/pkcs12 tests/fuzz/corpus/pkcs12

#include "tests/fuzz/pkcs12_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exercisePKCS12Reader(data, size);
  return 0;
}
