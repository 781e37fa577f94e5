// Replays the fuzz corpora of the base parsers (JSON, property lists and
// keyed archives, URLs with dates and text decoding, XML events), plus deterministic
// mutations of them, through the harnesses the libFuzzer targets run; and
// pins down the property-list faults the fuzzer found.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/property_list.h"
#include "tests/fuzz/binary_list_builder.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/json_fuzz.h"
#include "tests/fuzz/property_list_fuzz.h"
#include "tests/fuzz/url_fuzz.h"
#include "tests/fuzz/xml_reader_fuzz.h"

namespace {

using courier::fuzz::binaryList;
using courier::fuzz::doublingList;
using courier::fuzz::ReplayCase;

class BaseFuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(BaseFuzzReplay, SurvivesCorpusAndMutations) {
  EXPECT_GT(courier::fuzz::replayCorpus(GetParam()), 0u) << "corpus missing: " << GetParam().corpus;
}

INSTANTIATE_TEST_SUITE_P(Parsers, BaseFuzzReplay,
                         ::testing::Values(ReplayCase{"json", courier::fuzz::exerciseJsonReader, 1000},
                                           ReplayCase{"property_list", courier::fuzz::exercisePropertyListReader, 2000},
                                           ReplayCase{"url", courier::fuzz::exerciseUrlReaders, 2000},
                                           ReplayCase{"xml_reader", courier::fuzz::exerciseXmlReader, 2000}),
                         courier::fuzz::ReplayCaseName{});

using platform::base::Bytes;
using platform::base::PropertyListErrorCode;
using platform::base::PropertyListFormat;
using platform::base::Value;

std::int64_t code(PropertyListErrorCode c) { return static_cast<std::int64_t>(c); }

TEST(PropertyListFuzzFindings, DamagedBinaryListsAreRefusedNotCrashedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
  };
  const Case cases[] = {
      // libplist asserts (aborting the process) when such a key is read
      {"key with a NUL", {"\xd1\x01\x02", std::string("\x53" "a\0b", 4), "\x09"}},
      {"key that is not text", {"\xd1\x01\x02", "\x51\xf8", "\x09"}},
      {"string that is not text", {"\xa1\x01", "\x52\xc3\x28"}},
      // a date too far out for libplist to split into seconds
      {"date out of range", {"\xa1\x01", "\x33\xf9\xe7\xbf\x48\xe0\x00\x00\x00"}},
  };
  for (const auto& c : cases) {
    auto value = platform::base::readPropertyList(binaryList(c.objects));
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().code(), code(PropertyListErrorCode::ReadCorrupt)) << c.name;
  }
}

TEST(PropertyListFuzzFindings, SharedObjectsAreMeasuredBeforeTheyAreExpanded) {
  const struct {
    int levels;
    std::uint16_t textBytes;
    bool refused;
  } cases[] = {
      {10, 1, false},
      {18, 1, true},  // 2^19 - 1 values
      {60, 1, true},
      {10, 4000, false},
      {15, 4000, true},  // 2^16 - 1 values, but 131 MB of text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels over " << c.textBytes << " bytes");
    auto value = platform::base::readPropertyList(doublingList(c.levels, c.textBytes));
    EXPECT_EQ(!value, c.refused);
    if (!value) {
      EXPECT_EQ(value.error().code(), code(PropertyListErrorCode::TooLarge));
    }
  }
  // A reference back to an enclosing array never ends.
  auto cycle = platform::base::readPropertyList(binaryList({"\xa1\x01", "\xa1\x00"}));
  ASSERT_FALSE(cycle);
}

// One reference past the object table after a shared subtree: libplist
// builds the whole subtree before it meets the bad reference, so the list is
// refused before libplist sees it, as damaged, at every depth.
TEST(PropertyListFuzzFindings, ADanglingReferenceIsRefusedBeforeAnythingIsBuilt) {
  const std::uint64_t peakBefore = courier::fuzz::peakResidentBytes();
  for (int levels : {4, 16, 22}) {
    SCOPED_TRACE(testing::Message() << levels << " levels");
    auto value = platform::base::readPropertyList(doublingList(levels, 1, true));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().code(), code(PropertyListErrorCode::ReadCorrupt));
    EXPECT_LT(courier::fuzz::peakResidentBytes() - peakBefore, courier::fuzz::kRefusalPeakGrowth);
  }
  // Starting like a binary list with a layout that cannot be read.
  const std::string torn = "bplist00" + std::string(40, '\xff');
  auto value = platform::base::readPropertyList(Bytes(torn.begin(), torn.end()));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().code(), code(PropertyListErrorCode::ReadCorrupt));
}

TEST(PropertyListFuzzFindings, TextWithNulOrBadUtf8IsRefusedNotWrittenDamaged) {
  const Value cases[] = {
      Value::array({Value(std::string("a\0b", 3))}),
      Value::array({Value(std::string("\xf8"))}),
      Value::dictionary({{std::string("k\0", 2), 1}}),
      Value::dictionary({{"\xc3\x28", 1}}),
  };
  for (const Value& value : cases) {
    for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
      auto bytes = platform::base::writePropertyList(value, format);
      ASSERT_FALSE(bytes) << value.description();
      EXPECT_EQ(bytes.error().code(), code(PropertyListErrorCode::InvalidValue));
    }
  }
}

}  // namespace
