// Replays the web page fuzz corpus (pages in several charsets, broken,
// deep, importing and linking out), plus deterministic mutations of it,
// through the harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/web_page_fuzz.h"

namespace {

TEST(WebPageFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("web_page", courier::fuzz::exerciseWebPage, 300), 0u);
}

}  // namespace
