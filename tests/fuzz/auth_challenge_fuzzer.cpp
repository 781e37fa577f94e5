// libFuzzer entry for authentication challenges and NTLM type-2 messages:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/auth_challenge_fuzzer -max_total_time=60 build/fuzz/work/auth_challenge tests/fuzz/corpus/auth_challenge

#include "tests/fuzz/auth_challenge_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseAuthChallengeReader(data, size);
  return 0;
}
