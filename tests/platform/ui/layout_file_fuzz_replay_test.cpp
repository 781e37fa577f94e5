// Replays the layout-file fuzz corpus (keyed archives of view trees, hostile
// ones among them), plus deterministic mutations of it, through the harness
// the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/layout_file_fuzz.h"

namespace {

TEST(LayoutFileFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("layout_file", courier::fuzz::exerciseLayoutFile, 3000), 0u);
}

}  // namespace
