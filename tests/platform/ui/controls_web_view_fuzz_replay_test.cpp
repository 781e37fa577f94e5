// Replays the web page fuzz corpus (pages in several charsets, broken,
// deep, importing and linking out), plus deterministic mutations of it,
// through the harness the libFuzzer target runs. Each page is laid out to
// its last line, which under the sanitizers takes a minute and more for the
// whole corpus: the seeds are replayed in four shares, each a suite of its
// own.

#include <gtest/gtest.h>

#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/web_page_fuzz.h"

namespace {

constexpr int kShares = 4;

class WebPageFuzzReplay : public ::testing::TestWithParam<int> {};

TEST_P(WebPageFuzzReplay, SurvivesItsShareOfTheCorpus) {
  EXPECT_GT(courier::fuzz::replaySeedShare("web_page", courier::fuzz::exerciseWebPage, std::size_t(GetParam()),
                                           kShares),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Share1, WebPageFuzzReplay, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Share2, WebPageFuzzReplay, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(Share3, WebPageFuzzReplay, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(Share4, WebPageFuzzReplay, ::testing::Values(3));

TEST(WebPageFuzzMutations, SurvivesMutationsOfTheCorpus) {
  const auto seeds = courier::fuzz::readCorpus("web_page");
  ASSERT_FALSE(seeds.empty());
  courier::fuzz::replayMutations(seeds, courier::fuzz::exerciseWebPage, 300);
}

}  // namespace
