// Replays the image decoder's fuzz corpus (small PNG and JPEG files, broken
// ones among them), plus deterministic mutations of it, through the harness
// the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/image_decode_fuzz.h"

namespace {

TEST(ImageDecodeFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("image_decode", courier::fuzz::exerciseImageDecoder, 4000), 0u);
}

}  // namespace
