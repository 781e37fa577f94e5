// libFuzzer entry for camera frames (YUYV, planar 4:2:0, Motion JPEG):
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/camera_frame_fuzzer -max_total_time=60 build/fuzz/work/camera_frame tests/fuzz/corpus/camera_frame

#include "tests/fuzz/camera_frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseCameraFrames(data, size);
  return 0;
}
