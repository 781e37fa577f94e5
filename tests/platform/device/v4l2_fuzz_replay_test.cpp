// Replays the fuzz corpus of the camera frame conversions, and deterministic
// mutations of it, through the harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/camera_frame_fuzz.h"
#include "tests/fuzz/corpus_replay.h"

namespace {

using courier::fuzz::ReplayCase;

class CaptureFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(CaptureFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing: " << GetParam().corpus;
}

INSTANTIATE_TEST_SUITE_P(Frames, CaptureFuzzReplay,
                         ::testing::Values(ReplayCase{"camera_frame", courier::fuzz::exerciseCameraFrames, 2000}),
                         courier::fuzz::ReplayCaseName{});

}  // namespace
