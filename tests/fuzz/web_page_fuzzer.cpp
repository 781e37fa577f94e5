// libFuzzer entry for the web view's page path (charset, plan, layout and
// drawing of each part):
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/web_page_fuzzer -max_total_time=60 build/fuzz/work/web_page tests/fuzz/corpus/web_page

#include "tests/fuzz/web_page_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseWebPage(data, size);
  return 0;
}

// fontconfig keeps what it loaded behind encoded offsets that the leak
// checker cannot follow (as tests/lsan.supp says for the test binaries).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
