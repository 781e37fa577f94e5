// libFuzzer entry for the response parser:
//   cmake -B build-fuzz -DCOURIER_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   ninja -C build-fuzz http_response_fuzzer
//   build-fuzz/tests/fuzz/http_response_fuzzer tests/fuzz/corpus/http_response

#include "tests/fuzz/http_response_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseResponseParser(data, size);
  return 0;
}
