// libFuzzer entry for the XML reader:
//   build/fuzz/tests/fuzz/xml_reader_fuzzer -max_total_time=60 build/fuzz/work/xml_reader tests/fuzz/corpus/xml_reader

#include "tests/fuzz/xml_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseXmlReader(data, size);
  return 0;
}
