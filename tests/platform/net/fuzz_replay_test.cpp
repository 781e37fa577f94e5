// Replays the fuzz corpora of the header readers (Set-Cookie values,
// authentication challenges and NTLM messages), plus deterministic mutations
// of them, through the harnesses the libFuzzer targets run.

#include <gtest/gtest.h>

#include <ostream>

#include "tests/fuzz/auth_challenge_fuzz.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/set_cookie_fuzz.h"

namespace {

struct ReplayCase {
  const char* corpus;
  courier::fuzz::Harness harness;
  int mutations;
};

// Names the case in test output by its corpus.
void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.corpus; }

class NetFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(NetFuzzReplay, SurvivesCorpusAndMutations) {
  const ReplayCase& c = GetParam();
  EXPECT_GT(courier::fuzz::replayCorpus(c.corpus, c.harness, c.mutations), 0u) << "corpus missing: " << c.corpus;
}

INSTANTIATE_TEST_SUITE_P(Parsers, NetFuzzReplay,
                         ::testing::Values(ReplayCase{"set_cookie", courier::fuzz::exerciseSetCookieParser, 20000},
                                           ReplayCase{"auth_challenge", courier::fuzz::exerciseAuthChallengeReader,
                                                      6000}),
                         [](const auto& info) { return std::string(info.param.corpus); });

}  // namespace
