// libFuzzer entry for the stored property lists and archives, as files
// through each of their readers:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/stored_list_fuzzer -max_total_time=60 build/fuzz/work/stored_list tests/fuzz/corpus/stored_list

#include "tests/fuzz/stored_list_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseStoredListReaders(data, size);
  return 0;
}
