#pragma once

// Replays a fuzz target's seed corpus, and deterministic mutations of it,
// through the target's harness function. Ordinary test binaries use this so
// that builds without clang still run every harness on every build.
// Header-only on purpose: the test binaries that include it link nothing but
// the library they exercise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/checkout_root.h"
#include "tests/support/sanitizer_build.h"

namespace courier::fuzz {

using Harness = void (*)(const std::uint8_t* data, std::size_t size);

// tests/fuzz/corpus/<name> of the checkout the binary was built from.
inline std::filesystem::path corpusFolder(std::string_view name) {
  return courier::testing::checkoutRoot() / "tests/fuzz/corpus" / std::string(name);
}

// Every file of the corpus, in name order so that mutation runs repeat
// exactly. Empty when the folder is missing.
inline std::vector<std::string> readCorpus(std::string_view name) {
  const auto folder = corpusFolder(name);
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> contents;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

inline void run(Harness harness, const std::string& input) {
  harness(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// One to four edits of the kinds libFuzzer starts with: a random byte, an
// erased run, a duplicated run, a truncation, a byte at a boundary value, and
// a splice from another seed.
inline std::string mutate(const std::vector<std::string>& seeds, std::mt19937& random) {
  std::string input = seeds[random() % seeds.size()];
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    if (input.empty()) input = "x";
    const std::size_t at = random() % input.size();
    switch (random() % 6) {
      case 0: input[at] = static_cast<char>(random()); break;
      case 1: input.erase(at, 1 + random() % 8); break;
      case 2: input.insert(at, input.substr(random() % input.size(), 1 + random() % 16)); break;
      case 3: input.resize(at); break;
      case 4: {
        static constexpr char kBoundaries[] = {'\0', '\x7f', '\x80', '\xff', '\x01', '\xfe'};
        input[at] = kBoundaries[random() % sizeof kBoundaries];
        break;
      }
      case 5: {
        const std::string& other = seeds[random() % seeds.size()];
        if (other.empty()) break;
        const std::size_t from = random() % other.size();
        input = input.substr(0, at) + other.substr(from, 1 + random() % 64);
        break;
      }
    }
  }
  return input;
}

// Runs the harness on `rounds` mutations of the seeds (a fifth of them under
// a sanitizer, where each input costs many times more: the optimised build
// tries the whole set).
inline void replayMutations(const std::vector<std::string>& seeds, Harness harness, int rounds,
                            std::uint32_t randomSeed = 20261212) {
  if (seeds.empty()) return;
  std::mt19937 random(randomSeed);
  const int tried = courier::testing::lighterUnderSanitizers(rounds, 5);
  for (int round = 0; round < tried; ++round) run(harness, mutate(seeds, random));
}

// Runs the harness on every seed, then on `rounds` mutations of them.
// Returns the number of seeds (0 means the corpus is missing).
inline std::size_t replayCorpus(std::string_view name, Harness harness, int rounds,
                                std::uint32_t randomSeed = 20261212) {
  const auto seeds = readCorpus(name);
  for (const auto& seed : seeds) run(harness, seed);
  replayMutations(seeds, harness, rounds, randomSeed);
  return seeds.size();
}

// Every `shards`th seed in name order, from the `shard`th on: a corpus whose
// seeds take minutes under a sanitizer is replayed by several test suites,
// which CTest runs in processes of their own, each with its own time allowance.
// Returns how many seeds this share held.
inline std::size_t replaySeedShare(std::string_view name, Harness harness, std::size_t shard,
                                   std::size_t shards) {
  const auto seeds = readCorpus(name);
  std::size_t replayed = 0;
  for (std::size_t i = shard; i < seeds.size(); i += shards, ++replayed) run(harness, seeds[i]);
  return replayed;
}

// One corpus of a parameterised replay test: its folder under
// tests/fuzz/corpus, the harness it feeds, and how many mutations follow.
struct ReplayCase {
  const char* corpus;
  Harness harness;
  int mutations;
};

// Names the case in test output by its corpus.
inline void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.corpus; }

// Test-name generator for a suite of ReplayCase: the corpus name.
struct ReplayCaseName {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param.corpus;
  }
};

inline std::size_t replayCorpus(const ReplayCase& c) { return replayCorpus(c.corpus, c.harness, c.mutations); }

}  // namespace courier::fuzz
