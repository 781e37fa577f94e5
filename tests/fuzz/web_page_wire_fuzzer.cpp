// libFuzzer entry for what the web view reads from its page process (the
// plan, a part's record and display list, the parts to lay out again, the
// frames that carry them):
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/web_page_wire_fuzzer -max_total_time=60 build/fuzz/work/web_page_wire tests/fuzz/corpus/web_page_wire

#include "tests/fuzz/web_page_wire_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseWebPageWire(data, size);
  return 0;
}

// fontconfig keeps what it loaded behind encoded offsets that the leak
// checker cannot follow (as tests/lsan.supp says for the test binaries).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
