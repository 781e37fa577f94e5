// Replays the response parser's fuzz corpus (and a few generated inputs)
// through the same code the libFuzzer target runs, so every build checks
// that none of them crashes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/fuzz/http_response_fuzz.h"
#include "tests/support/artifacts.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MessageCorpus, ReplaysEveryCorpusFile) {
  auto folder = std::filesystem::path(courier::testing::sourceDir()) / "tests/fuzz/corpus/http_response";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string bytes = courier::testing::readFile(entry.path().string());
    courier::fuzz::exerciseResponseParser(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(MessageCorpus, SurvivesMutatedResponses) {
  // Byte flips, truncations and splices of a valid chunked response: a cheap
  // stand-in for the fuzzer in builds without clang.
  const std::string seed =
      "\x05HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=1\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  std::mt19937 random(20261212);
  for (int round = 0; round < 20000; ++round) {
    std::string input = seed;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % input.size();
      switch (random() % 4) {
        case 0: input[at] = static_cast<char>(random()); break;
        case 1: input.erase(at, 1 + random() % 8); break;
        case 2: input.insert(at, input.substr(random() % input.size(), 1 + random() % 16)); break;
        case 3: input.resize(at + 1); break;
      }
      if (input.empty()) input = "x";
    }
    courier::fuzz::exerciseResponseParser(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
