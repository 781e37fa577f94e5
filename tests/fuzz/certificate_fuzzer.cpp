// libFuzzer entry for the certificate reader:
//   build/fuzz/tests/fuzz/certificate_fuzzer -max_total_time=60 build/fuzz/work/certificate tests/fuzz/corpus/certificate

#include "tests/fuzz/certificate_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseCertificateReader(data, size);
  return 0;
}
