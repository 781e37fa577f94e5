// Replays the page process's answers fuzz corpus (plans and parts as the
// process sends them, and broken ones), plus deterministic mutations of
// it, through the harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/web_page_wire_fuzz.h"

namespace {

TEST(WebPageWireFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("web_page_wire", courier::fuzz::exerciseWebPageWire, 300), 0u);
}

}  // namespace
