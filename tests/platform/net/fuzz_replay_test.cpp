// Replays the fuzz corpora of the header readers (Set-Cookie values,
// authentication challenges and NTLM messages) and of the files and bodies
// the URL loader reads (cache files, the cookie file, compressed bodies) and
// of the DHCP clients' leases and resolver files, and proxy scripts run
// with a small budget, plus deterministic mutations of them, through
// the harnesses the libFuzzer targets run.

#include <gtest/gtest.h>

#include "tests/fuzz/auth_challenge_fuzz.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/set_cookie_fuzz.h"
#include "tests/fuzz/url_cache_file_fuzz.h"
#include "tests/fuzz/cookie_file_fuzz.h"
#include "tests/fuzz/content_decoder_fuzz.h"
#include "tests/fuzz/dhcp_lease_fuzz.h"
#include "tests/fuzz/pac_script_fuzz.h"

namespace {

using courier::fuzz::ReplayCase;

class NetFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(NetFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing: " << GetParam().corpus;
}

INSTANTIATE_TEST_SUITE_P(Parsers, NetFuzzReplay,
                         ::testing::Values(ReplayCase{"set_cookie", courier::fuzz::exerciseSetCookieParser, 20000},
                                           ReplayCase{"auth_challenge", courier::fuzz::exerciseAuthChallengeReader,
                                                      6000},
                                           ReplayCase{"url_cache_file", courier::fuzz::exerciseUrlCacheFile, 4000},
                                           ReplayCase{"cookie_file", courier::fuzz::exerciseCookieFile, 2000},
                                           ReplayCase{"content_decoder", courier::fuzz::exerciseContentDecoder, 2000},
                                           ReplayCase{"dhcp_lease", courier::fuzz::exerciseDhcpLease, 20000},
                                           ReplayCase{"pac_script", courier::fuzz::exercisePacScript, 300}),
                         courier::fuzz::ReplayCaseName{});

}  // namespace
