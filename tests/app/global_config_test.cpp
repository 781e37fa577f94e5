// RVGlobalConfig: acceptors, mobile numbers, telephone calls, relative texts
// and JPEG sizes.
#include <gtest/gtest.h>

#include "app/rv_global_config.h"
#include "platform/base/date.h"
#include "platform/base/strings.h"
#include "platform/base/time_source.h"
#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/application.h"

namespace courier::app {
namespace {

namespace base = platform::base;
namespace g = platform::graphics;
using platform::ui::TextRange;

// The acceptors: entry 0 accepts the change, entry 1 enables the action.
TEST(GlobalConfigTest, InputAcceptorsAcceptAndEnableByLength) {
  // Each case pairs one acceptor with the current text, the typed replacement and the expected
  // pair.
  struct Case {
    const char* name;
    RVInputAcceptance (*accept)(const std::string&, TextRange, const std::string&);
    std::string text;
    std::string replacement;
    RVInputAcceptance expected;
  } cases[] = {
      {"phone: first digit must be 1", &RVGlobalConfig::userPhoneInputAccept, "", "2", {false, false}},
      {"phone: 1 starts it", &RVGlobalConfig::userPhoneInputAccept, "", "1", {true, false}},
      {"phone: the 11th digit enables", &RVGlobalConfig::userPhoneInputAccept, "1380013800", "0", {true, true}},
      {"phone: no 12th digit", &RVGlobalConfig::userPhoneInputAccept, "13800138000", "1", {false, true}},
      {"phone: no letters", &RVGlobalConfig::userPhoneInputAccept, "138", "a", {false, false}},
      {"password: 16th character", &RVGlobalConfig::userPasswdInputAccept, std::string(15, 'x'), "y", {true, true}},
      {"password: no 17th", &RVGlobalConfig::userPasswdInputAccept, std::string(16, 'x'), "y", {false, true}},
      {"password: enabled at 6", &RVGlobalConfig::userPasswdInputAccept, "12345", "6", {true, true}},
      {"password: not at 5", &RVGlobalConfig::userPasswdInputAccept, "1234", "5", {true, false}},
      {"nickname: 8 Chinese characters at most", &RVGlobalConfig::userNickInputAccept, "快递员快递员快递", "员",
       {false, true}},
  };
  for (const auto& c : cases) {
    // A zero-length range starting at the UTF-16 length is an insertion at the end. For the
    // nickname case, "快递员快递员快递" is 8 units long, so the range is {8, 0}.
    const TextRange end{base::utf16Length(c.text), 0};  // typing at the end
    EXPECT_EQ(c.accept(c.text, end, c.replacement), c.expected) << c.name;
  }
  // Deletions are always accepted.
  EXPECT_EQ(RVGlobalConfig::userPhoneInputAccept("13800138000", {10, 1}, ""), (RVInputAcceptance{true, false}));
  // Deleting one of four characters still yields {true, true}.
  EXPECT_EQ(RVGlobalConfig::commonInputAccept(2, 4, "abcd", {0, 1}, ""), (RVInputAcceptance{true, true}));
}

TEST(GlobalConfigTest, MobileNumbers) {
  // 139 and 186 prefixes pass. A 129 prefix, ten digits, or a trailing newline each fail, so the
  // whole string must match.
  EXPECT_TRUE(RVGlobalConfig::isMobileNum("13912345678"));
  EXPECT_TRUE(RVGlobalConfig::isMobileNum("18612345678"));
  EXPECT_FALSE(RVGlobalConfig::isMobileNum("12912345678"));
  EXPECT_FALSE(RVGlobalConfig::isMobileNum("1391234567"));
  EXPECT_FALSE(RVGlobalConfig::isMobileNum("13912345678\n"));
}

// Pins "now" to a fixed instant by installing a provider that returns that instant's seconds since
// 1970. TearDown puts the previous provider back so later tests see the usual clock.
class FixedNow : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ = base::dateFromComponents({2026, 3, 15, 12, 30, 0});
    previous_ = base::setNowProvider([t = base::timeIntervalSince1970(now_)] { return t; });
  }
  void TearDown() override { base::setNowProvider(previous_); }
  base::Date now_;
  base::NowProvider previous_;
};

TEST_F(FixedNow, RelativeTimeTexts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2026-03-15 12:28:00", "刚刚"},
      {"2026-03-15 12:20:00.0", "10分钟前"},
      {"2026-03-15 10:30:00", "1小时前"},
      {"2026-03-15 09:30:00", "3小时前"},
      {"2026-03-15 07:05:00", "今天 07:05:00"},
      {"2026-03-14 08:00:00", "昨天 08:00:00"},
      {"2026-03-13 08:00:00", "前天 08:00:00"},
      {"2026-03-01 08:00:00", "2026-03-01 08:00:00"},
      {"2025-12-31 23:59:59.123", "2025-12-31 23:59:59"},
      {"not a date", "not a date"},
      {"", ""},
  };
  // Two minutes before now gives "刚刚". Ten minutes before gives a minute count, with the ".0"
  // fraction parsed. A time 5h25m earlier the same day falls back to "今天" with the clock time.
  // Older days get "昨天", "前天", then the full stamp without fractions. Unparseable or empty text
  // comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(RVGlobalConfig::compareCurrentTime(c.text), c.expected) << c.text;

  // The two times are 26 hours apart (24 + 2). Index 4 holds 26 and index 3 holds 1, and the text
  // is relative to the first time.
  auto diff = RVGlobalConfig::compareTime("2026-03-15 12:00:00", "2026-03-14 10:00:00");
  EXPECT_EQ(diff[0].stringValue(), "昨天 10:00:00");
  EXPECT_EQ(diff[3].integerValue(), 1);
  EXPECT_EQ(diff[4].integerValue(), 26);
}

TEST(GlobalConfigTest, DistanceTexts) {
  // "0.25" becomes 250 metres. "1.5" is printed with six decimals as kilometres, and "150" is
  // shown as "很远".
  EXPECT_EQ(RVGlobalConfig::compareCurrentDistance("0.25"), "250米");
  EXPECT_EQ(RVGlobalConfig::compareCurrentDistance("1.5"), "1.500000公里");
  EXPECT_EQ(RVGlobalConfig::compareCurrentDistance("150"), "很远");
  EXPECT_EQ(RVGlobalConfig::compareCurrentDistance(""), "");
}

TEST(GlobalConfigTest, TelephoneCallsOpenTheNumberWithoutDashesAndEscaped) {
  const struct {
    const char* name;
    const char* number;
    const char* url;
  } cases[] = {
      {"dashes removed", "138-0013-8000", "tel://13800138000"},
      {"plus and digits kept", "+86-10-86", "tel://+861086"},
      {"spaces escaped", "400 820 8820", "tel://400%20820%208820"},
      // Characters that would turn the number into a path, query, fragment,
      // parameters or a user part of the URL.
      {"URL syntax escaped", "10086/?#&=@x", "tel://10086%2F%3F%23%26%3D%40x"},
      {"non-ASCII escaped", "电话", "tel://%E7%94%B5%E8%AF%9D"},
      {"escapes escaped again", "10%2F", "tel://10%252F"},
      {"only dashes", "--", "tel://"},
  };
  auto& application = platform::ui::Application::sharedApplication();
  // Clearing before each call leaves exactly this call's URL in the list. Dashes are dropped, and
  // every other character outside digits and "+" is percent-escaped, including "%" itself ("%2F"
  // becomes "%252F").
  for (const auto& c : cases) {
    application.clearOpenedURLs();
    RVGlobalConfig::callTelephone(c.number);
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{c.url}) << c.name;
  }
  // Clears once more so no URL is left behind for later tests.
  application.clearOpenedURLs();
}

TEST(GlobalConfigTest, JPEGConversionLimitsSideAndSize) {
  auto big = RVGlobalConfig::imageWithColor(g::kRedColor, {3000, 2000});
  auto data = RVGlobalConfig::imageToJPG(big);
  auto decoded = g::Image::decode(data);
  // 3000×2000 is scaled to width 1334. The height is then 2000 × 1334 / 3000 ≈ 889.3, hence the
  // tolerance of 1.
  EXPECT_EQ(decoded.pixelWidth(), 1334);
  EXPECT_NEAR(decoded.pixelHeight(), 889, 1);

  // Noise compresses badly: the shrinking passes bring it under the limit.
  std::vector<std::uint8_t> px(1200 * 1200 * 4);
  std::uint32_t state = 12345;
  // A linear congruential generator with a fixed seed fills each byte from the top 8 bits of its
  // state. The noise is therefore the same on every run.
  for (auto& b : px) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  auto noise = g::Image::fromPixels(1200, 1200, g::PixelFormat::RGBA8, px.data());
  auto shrunk = RVGlobalConfig::imageToJPG(noise);
  EXPECT_LE(shrunk.size(), kJPEGLimitBytes);
  // A width below 1200 shows that the passes shrank the pixel size, not just the quality, to reach
  // the limit.
  EXPECT_LT(g::Image::decode(shrunk).pixelWidth(), 1200);
}

}  // namespace
}  // namespace courier::app
