// Replays the stored-list fuzz corpus (settings, keyring file, stored objects
// and download-cache headers as files), plus deterministic mutations of it,
// through the harness the libFuzzer target runs.

#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/stored_list_fuzz.h"

namespace {

TEST(StoredListFuzzReplay, SurvivesCorpusAndMutations) {
  // Nearly every input is a damaged file, set aside with a log line.
  auto previous = platform::base::setLogSink([](const std::string&) {});
  EXPECT_GT(courier::fuzz::replayCorpus("stored_list", courier::fuzz::exerciseStoredListReaders, 1000), 0u);
  platform::base::setLogSink(previous);
}

}  // namespace
