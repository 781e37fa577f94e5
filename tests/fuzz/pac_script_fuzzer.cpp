// libFuzzer entry for proxy auto-configuration scripts:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/pac_script_fuzzer -max_total_time=60 build/fuzz/work/pac_script tests/fuzz/corpus/pac_script

#include "tests/fuzz/pac_script_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exercisePacScript(data, size);
  return 0;
}
