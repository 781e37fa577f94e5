// libFuzzer entry for recorded tracks (NMEA and GPX):
//   make fuzz-smoke, or by hand:
//   build/fuzz/tests/fuzz/location_track_fuzzer -max_total_time=60 build/fuzz/work/location_track tests/fuzz/corpus/location_track

#include "tests/fuzz/location_track_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  courier::fuzz::exerciseTrackReaders(data, size);
  return 0;
}
