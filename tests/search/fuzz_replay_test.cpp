// Replays the search fuzz corpora (and mutations of them) in every build.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/search_frame_fuzz.h"
#include "tests/fuzz/search_polyline_fuzz.h"

namespace {

using courier::fuzz::ReplayCase;

// Each parameter names a corpus, the function that exercises every input, and a number the replay
// uses.
class SearchFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(SearchFuzzReplay, CorpusAndMutationsHoldTheInvariants) {
  // Zero replayed inputs means no corpus was found, which fails instead of passing with nothing
  // run.
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing";
}

// One case covers the frame reader and one the polyline decoder; ReplayCaseName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Search, SearchFuzzReplay,
                         ::testing::Values(ReplayCase{"search_frame", courier::fuzz::exerciseSearchFrameReader, 2000},
                                           ReplayCase{"search_polyline",
                                                      courier::fuzz::exerciseSearchPolylineDecoder, 5000}),
                         courier::fuzz::ReplayCaseName());

}  // namespace
