// libFuzzer entry for the stored property lists and archives, as files
// through each of their readers:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/stored_list_fuzzer -max_total_time=60 build/fuzz/work/stored_list tests/fuzz/corpus/stored_list

#include "platform/base/log.h"
#include "tests/fuzz/stored_list_fuzz.h"

// Every damaged file is logged as it is set aside: nearly every input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  platform::base::setLogSink([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseStoredListReaders(data, size);
  return 0;
}
