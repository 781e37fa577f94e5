// Replays the gzip body fuzz corpus (gzip and zlib bodies, cut, trailed,
// damaged), plus deterministic mutations of it, through the harness the
// libFuzzer target runs against the engine's decompressor.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/gzip_body_fuzz.h"

namespace {

TEST(GzipBodyFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("gzip_body", courier::fuzz::exerciseGzipBody, 3000), 0u);
}

}  // namespace
