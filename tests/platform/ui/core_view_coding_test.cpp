// Views through the keyed archive and layout files: a tree written and read
// back keeps what a view record holds; registered classes are made through
// their coder path; whatever a hostile file holds gives a named error.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "core_fixture.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/property_list.h"
#include "platform/ui/views/view_coding.h"
#include "tests/fuzz/binary_list_builder.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/support/temp_dir.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;
using base::Value;

// A registered class that notes which creation path ran.
class CodedBadge : public View {
 public:
  bool madeFromCoder = false;
  long decodedTag = -1;
  void initWithCoder(const ViewCoder& coder) override {
    View::initWithCoder(coder);
    madeFromCoder = true;
    decodedTag = tag();
  }
};

class CoreViewCodingTest : public CoreTest {
 protected:
  // Registration runs once for the whole suite under "CodedBadge", the class string a record must
  // carry for the reader to make this type; a record naming an unregistered class fails with
  // UnknownClass instead.
  static void SetUpTestSuite() { registerViewClass<CodedBadge>("CodedBadge"); }

  // Builds one view record: "class" is set first, then every key of `extra` is copied over it, so
  // record("View", {{"alpha", 4}}) gives {class: "View", alpha: 4}; an extra that is not a
  // dictionary adds nothing.
  static Value record(const std::string& cls, Value extra = Value::dictionary()) {
    base::Dictionary d;
    d.set("class", cls);
    if (const auto* more = extra.asDictionary()) {
      for (const auto& [key, value] : *more) d.set(key, value);
    }
    return Value(std::move(d));
  }
  // Wraps a root record in the top-level dictionary with layout format 1; the "other format" case
  // uses 2 to show that a different number is refused as NotALayout.
  static Value archiveOf(Value root) { return Value::dictionary({{"layout", 1}, {"view", std::move(root)}}); }

  courier::testing::TempDir dir_{"view-coding"};
};

// The tree mixes a coloured, tagged root, a subview with every non-default record value except
// colour, and a registered subclass, so one round trip covers each field and the class lookup.
TEST_F(CoreViewCodingTest, TreeWrittenToALayoutFileComesBackWithItsRecords) {
  auto root = View::create<View>(g::makeRect(0, 0, 300, 400));
  root->setBackgroundColor(g::Color{0.2, 0.4, 0.6, 1});
  root->setTag(7);
  auto hidden = View::create<View>(g::makeRect(10, 20, 30, 40));
  hidden->setHidden(true);
  hidden->setAlpha(0.5);
  hidden->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  auto badge = View::create<CodedBadge>(g::makeRect(5, 5, 50, 50));
  badge->setTag(42);
  root->addSubview(hidden);
  root->addSubview(badge);
  const auto file = std::filesystem::path(dir_.path()) / "screen.layout";
  // The write result is falsy on success, so a returned error stops the test before anything is
  // read back.
  ASSERT_FALSE(writeLayoutFile(*root, file));

  auto loaded = loadLayoutFile(file);
  ASSERT_TRUE(loaded) << loaded.error().description();
  const auto& tree = *loaded;
  EXPECT_EQ(tree->frame(), g::makeRect(0, 0, 300, 400));
  EXPECT_EQ(tree->tag(), 7);
  EXPECT_EQ(tree->backgroundColor(), (g::Color{0.2, 0.4, 0.6, 1}));
  // Subviews come back in the order they were added, which is why index 0 is the hidden view and
  // index 1 the badge.
  ASSERT_EQ(tree->subviews().size(), 2u);
  const auto& first = tree->subviews()[0];
  EXPECT_EQ(first->frame(), g::makeRect(10, 20, 30, 40));
  EXPECT_TRUE(first->isHidden());
  EXPECT_DOUBLE_EQ(first->alpha(), 0.5);
  EXPECT_EQ(first->autoresizingMask(), kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  // A view written without a colour comes back without one rather than with a default.
  EXPECT_EQ(first->backgroundColor(), std::nullopt);
  // The cast yields null if the reader made a plain View, which the next assertion reports.
  auto made = std::dynamic_pointer_cast<CodedBadge>(tree->subviews()[1]);
  ASSERT_TRUE(made) << "the registered class is made, not a plain view";
  EXPECT_TRUE(made->madeFromCoder);
  // 42 can only be seen here if View::initWithCoder filled the tag before the subclass copied it.
  EXPECT_EQ(made->decodedTag, 42) << "the record is read before the class sets itself up";
  EXPECT_EQ(tree->viewWithTag(42), made);
}

// 477 bytes whose records share their subviews at each of 24 levels: 2^24
// views once every reference is followed. The reader measures that before
// anything is built.
TEST_F(CoreViewCodingTest, RecordsSharedManyTimesOverAreRefusedBeforeTheyAreExpanded) {
  auto tree = loadLayoutFile(courier::fuzz::corpusFolder("layout_file") / "shared_subviews");
  ASSERT_FALSE(tree);
  // The outer error belongs to the view archive and says NotALayout; the property-list reader's
  // own reason sits beneath it.
  EXPECT_EQ(tree.error().code(), static_cast<std::int64_t>(ViewArchiveErrorCode::NotALayout));
  // Follows underlyingError links to the innermost cause, however many layers of wrapping there
  // are.
  const base::Error* cause = &tree.error();
  while (cause->underlyingError()) cause = cause->underlyingError().get();
  EXPECT_EQ(cause->domain(), std::string(base::PropertyListErrorDomain));
  EXPECT_EQ(cause->code(), static_cast<std::int64_t>(base::PropertyListErrorCode::TooLarge));
}

// The same records with one reference past the object table after them:
// refused as damaged before any of the 2^24 views is built.
TEST_F(CoreViewCodingTest, ADanglingReferenceAfterSharedRecordsIsRefusedBeforeTheyAreExpanded) {
  // Taken before any load, so the growth checked at the end covers only the refusals that follow.
  const std::uint64_t peakBefore = courier::fuzz::peakResidentBytes();
  auto tree = loadLayoutFile(courier::fuzz::corpusFolder("layout_file") / "shared_subviews_dangling_reference");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().code(), static_cast<std::int64_t>(ViewArchiveErrorCode::NotALayout));
  const base::Error* cause = &tree.error();
  while (cause->underlyingError()) cause = cause->underlyingError().get();
  // Here the innermost cause is ReadCorrupt: the dangling reference is caught before the sharing
  // is ever expanded.
  EXPECT_EQ(cause->code(), static_cast<std::int64_t>(base::PropertyListErrorCode::ReadCorrupt));
  // Generated files of 4, 16 and 22 levels are written in turn to the same path, each overwriting
  // the last, and every one must be refused.
  for (int levels : {4, 16, 22}) {
    SCOPED_TRACE(::testing::Message() << levels << " levels");
    const auto file = std::filesystem::path(dir_.path()) / "bomb.layout";
    const auto bomb = courier::fuzz::doublingList(levels, 1, true);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bomb.data(), 1, bomb.size(), f);
    std::fclose(f);
    EXPECT_FALSE(loadLayoutFile(file));
  }
  // Peak memory across all these refusals must stay under kRefusalPeakGrowth, which it could not
  // if the shared records were expanded first.
  EXPECT_LT(courier::fuzz::peakResidentBytes() - peakBefore, courier::fuzz::kRefusalPeakGrowth);
}

TEST_F(CoreViewCodingTest, HostileLayoutsGiveNamedErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Starts from a leaf and wraps it kMaximumViewDepth + 2 times, so the chain is deeper than the
  // limit whether or not the root is counted.
  Value deep = record("View");
  for (std::size_t i = 0; i < kMaximumViewDepth + 2; ++i) {
    deep = record("View", Value::dictionary({{"subviews", Value::array({deep})}}));
  }
  base::Array many;
  // kMaximumViewCount + 1 siblings under one root make kMaximumViewCount + 2 views, over the limit
  // by either way of counting.
  for (std::size_t i = 0; i < kMaximumViewCount + 1; ++i) many.push_back(record("View"));
  const struct {
    const char* name;
    Value archive;
    ViewArchiveErrorCode code;
  } cases[] = {
      {"not a dictionary", Value::array({1, 2}), ViewArchiveErrorCode::NotALayout},
      {"other format", Value::dictionary({{"layout", 2}, {"view", record("View")}}), ViewArchiveErrorCode::NotALayout},
      {"record without class", archiveOf(Value::dictionary({{"frame", Value::array({0, 0, 1, 1})}})),
       ViewArchiveErrorCode::NotALayout},
      {"subview that is a number", archiveOf(record("View", Value::dictionary({{"subviews", Value::array({3})}}))),
       ViewArchiveErrorCode::NotALayout},
      {"subviews not a list", archiveOf(record("View", Value::dictionary({{"subviews", "x"}}))),
       ViewArchiveErrorCode::NotALayout},
      {"unknown class", archiveOf(record("NoSuchView")), ViewArchiveErrorCode::UnknownClass},
      {"NaN frame", archiveOf(record("View", Value::dictionary({{"frame", Value::array({0, nan, 1, 1})}}))),
       ViewArchiveErrorCode::InvalidValue},
      {"huge frame", archiveOf(record("View", Value::dictionary({{"frame", Value::array({0, 0, 1e300, 1})}}))),
       ViewArchiveErrorCode::InvalidValue},
      {"negative size", archiveOf(record("View", Value::dictionary({{"frame", Value::array({0, 0, -5, 1})}}))),
       ViewArchiveErrorCode::InvalidValue},
      {"short frame", archiveOf(record("View", Value::dictionary({{"frame", Value::array({0, 0, 1})}}))),
       ViewArchiveErrorCode::InvalidValue},
      {"NaN alpha", archiveOf(record("View", Value::dictionary({{"alpha", nan}}))), ViewArchiveErrorCode::InvalidValue},
      {"colour out of range", archiveOf(record("View", Value::dictionary({{"backgroundColor", Value::array({2, 0, 0, 1})}}))),
       ViewArchiveErrorCode::InvalidValue},
      {"too deep", archiveOf(deep), ViewArchiveErrorCode::TooDeep},
      {"too many", archiveOf(record("View", Value::dictionary({{"subviews", Value(std::move(many))}}))),
       ViewArchiveErrorCode::TooManyViews},
  };
  // Each case goes straight to viewTreeFromArchive, skipping the file layer, and must fail in
  // ViewArchiveErrorDomain with its own code; c.name labels any failure.
  for (const auto& c : cases) {
    auto tree = viewTreeFromArchive(c.archive);
    ASSERT_FALSE(tree) << c.name;
    EXPECT_EQ(tree.error().domain(), ViewArchiveErrorDomain) << c.name;
    EXPECT_EQ(tree.error().code(), static_cast<std::int64_t>(c.code)) << c.name;
  }

  // Odd but harmless values are read as far as they make sense.
  auto lenient = viewTreeFromArchive(archiveOf(record(
      "View", Value::dictionary({{"tag", "seven"}, {"alpha", 4}, {"autoresizingMask", 0xffff}, {"hidden", "yes"}}))));
  ASSERT_TRUE(lenient);
  // "seven" is not a number, so the tag keeps its default of 0.
  EXPECT_EQ((*lenient)->tag(), 0);
  // An alpha of 4 is clamped to 1.0 rather than refused.
  EXPECT_DOUBLE_EQ((*lenient)->alpha(), 1.0);
  // Only the six flag bits are kept: 0xffff & 0x3f = 0x3f.
  EXPECT_EQ((*lenient)->autoresizingMask(), 0x3fu);
  // "yes" is a string, not a boolean, so the view stays visible.
  EXPECT_FALSE((*lenient)->isHidden());

  // Bytes that are no archive, and a file that is not there.
  const auto junk = std::filesystem::path(dir_.path()) / "junk.layout";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_TRUE(f);
  // The text opens with the binary property-list header but holds nothing valid after it, and must
  // still give NotALayout.
  std::fputs("bplist00 but not really", f);
  std::fclose(f);
  auto fromJunk = loadLayoutFile(junk);
  ASSERT_FALSE(fromJunk);
  EXPECT_EQ(fromJunk.error().code(), static_cast<std::int64_t>(ViewArchiveErrorCode::NotALayout));
  auto missing = loadLayoutFile(std::filesystem::path(dir_.path()) / "missing.layout");
  ASSERT_FALSE(missing);
  // A file that is absent gives FileRead rather than NotALayout, so a caller can tell a missing
  // file from a damaged one.
  EXPECT_EQ(missing.error().code(), static_cast<std::int64_t>(ViewArchiveErrorCode::FileRead));
}

}  // namespace
}  // namespace platform::ui::testing
