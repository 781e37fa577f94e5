// Replays the certificate reader's fuzz corpus (DER and PEM certificates,
// damaged ones among them) and the PKCS#12 reader's, plus deterministic
// mutations of them, through the harnesses the libFuzzer targets run.

#include <gtest/gtest.h>

#include "tests/fuzz/certificate_fuzz.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/pkcs12_fuzz.h"

namespace {

TEST(CertificateFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("certificate", courier::fuzz::exerciseCertificateReader, 3000), 0u);
}

// Fewer mutations than the certificate's: each opened file runs its key
// derivations, which no sanitizer makes faster.
TEST(PKCS12FuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus("pkcs12", courier::fuzz::exercisePKCS12Reader, 300), 0u);
}

}  // namespace
