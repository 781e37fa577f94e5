// Replays the fuzz corpus of the recorded-track readers, and deterministic
// mutations of it, through the harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/location_track_fuzz.h"

namespace {

using courier::fuzz::ReplayCase;

class DeviceFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(DeviceFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing: " << GetParam().corpus;
}

INSTANTIATE_TEST_SUITE_P(Parsers, DeviceFuzzReplay,
                         ::testing::Values(ReplayCase{"location_track", courier::fuzz::exerciseTrackReaders, 2000}),
                         courier::fuzz::ReplayCaseName{});

}  // namespace
