// libFuzzer entry for the H.264 frames of cameras that send only H.264:
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/h264_frame_fuzzer -max_total_time=60 build/fuzz/work/h264_frame tests/fuzz/corpus/h264_frame

#include "tests/fuzz/h264_frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseH264Frames(data, size);
  return 0;
}
