// Replays the certificate reader's fuzz corpus (DER and PEM certificates,
// damaged ones among them), plus deterministic mutations of it, through the
// harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "tests/fuzz/certificate_fuzz.h"
#include "tests/fuzz/corpus_replay.h"

namespace {

TEST(CertificateFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("certificate", courier::fuzz::exerciseCertificateReader, 3000), 0u);
}

}  // namespace
