// Replays the fuzz corpora of the camera frame conversions and of the H.264
// decoder, and deterministic mutations of them, through the harnesses the
// libFuzzer targets run.

#include <gtest/gtest.h>

#include "tests/fuzz/camera_frame_fuzz.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/h264_frame_fuzz.h"

namespace {

using courier::fuzz::ReplayCase;

class CaptureFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(CaptureFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing: " << GetParam().corpus;
}

// Each H.264 input opens a decoder of its own, tens of milliseconds under
// the sanitizers: fewer mutations keep the replay within seconds there.
INSTANTIATE_TEST_SUITE_P(Frames, CaptureFuzzReplay,
                         ::testing::Values(ReplayCase{"camera_frame", courier::fuzz::exerciseCameraFrames, 2000},
                                           ReplayCase{"h264_frame", courier::fuzz::exerciseH264Frames, 300}),
                         courier::fuzz::ReplayCaseName{});

}  // namespace
