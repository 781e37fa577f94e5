#include "platform/graphics/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/graphics/context.h"

namespace platform::graphics {
namespace {

const char* const kChinese = "正在加载，请稍候";
const char* const kLatin = "Loading, please wait";

TEST(TextTest, FontsResolveToInstalledFaces) {
  const Font bold = Font::named("HelveticaNeue-Bold", 16);
  const Font light = Font::named("HelveticaNeue-Light", 16);
  EXPECT_EQ(bold.weight(), FontWeight::Bold);
  EXPECT_EQ(light.weight(), FontWeight::Light);
  EXPECT_EQ(bold.familyName(), "DejaVu Sans");
  EXPECT_EQ(bold.fontName(), "HelveticaNeue-Bold");
  EXPECT_EQ(Font::systemFont(0).pointSize(), Font::kDefaultPointSize);

  const Font f = Font::systemFont(20);
  EXPECT_GT(f.ascender(), 10);
  EXPECT_LT(f.descender(), 0);
  EXPECT_NEAR(f.lineHeight(), f.ascender() - f.descender(), 1e-9);
  EXPECT_GT(f.capHeight(), 0);
  EXPECT_LT(f.capHeight(), f.ascender());
  EXPECT_NEAR(Font::systemFont(40).lineHeight(), 2 * f.lineHeight(), 0.5);
  // Weights are really different faces: bold text is wider.
  EXPECT_GT(textSize(kLatin, bold).width, textSize(kLatin, light).width);
}

TEST(TextTest, WidthGrowsWithTextForLatinAndChinese) {
  const Font font = Font::systemFont(16);
  for (const std::string& text : {std::string(kLatin), std::string(kChinese)}) {
    SCOPED_TRACE(text);
    const Size one = textSize(text, font);
    const Size two = textSize(text + text, font);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(one.height, 0);
    EXPECT_NEAR(two.width, 2 * one.width, 1.0);
    EXPECT_NEAR(two.height, one.height, 1e-9);
  }
  // Each Chinese character is about one em wide in the CJK face.
  EXPECT_NEAR(textSize("加载", font).width, 32, 2);
  EXPECT_EQ(measureText("", font, makeSize(100, 100)).lineCount, 0);
}

TEST(TextTest, WrappingLineLimitsAndHeightLimits) {
  const Font font = Font::systemFont(16);
  const std::string latin = "the quick brown fox jumps over the lazy dog again and again";
  const std::string chinese = "快递员正在派送您的包裹请保持电话畅通谢谢合作";
  const double oneLine = textSize("x", font).height;

  struct Case {
    const char* name;
    std::string text;
    Size box;
    LineBreakMode mode;
    int numberOfLines;
    int expectedLines;
    bool truncated;
  };
  const Case cases[] = {
      {"latin fits one line", "short words", makeSize(300, 0), LineBreakMode::WordWrap, 0, 1, false},
      {"latin wraps", latin, makeSize(150, 0), LineBreakMode::WordWrap, 0, 4, false},
      {"latin line limit", latin, makeSize(150, 0), LineBreakMode::WordWrap, 2, 2, true},
      {"latin height limit", latin, makeSize(150, oneLine * 3 + 1), LineBreakMode::WordWrap, 0, 3, true},
      {"tiny height keeps one line", latin, makeSize(150, 1), LineBreakMode::WordWrap, 0, 1, true},
      {"tail truncation", latin, makeSize(150, 0), LineBreakMode::TruncateTail, 2, 2, true},
      {"chinese wraps between characters", chinese, makeSize(100, 0), LineBreakMode::WordWrap, 0, 4, false},
      {"chinese char wrap", chinese, makeSize(100, 0), LineBreakMode::CharWrap, 0, 4, false},
      {"clip keeps one line", latin, makeSize(100, 0), LineBreakMode::Clip, 0, 1, true},
      {"middle truncation keeps one line", latin, makeSize(100, 0), LineBreakMode::TruncateMiddle, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextMeasurement m = measureText(c.text, font, c.box, c.mode, c.numberOfLines);
    EXPECT_EQ(m.lineCount, c.expectedLines);
    EXPECT_EQ(m.truncated, c.truncated);
    EXPECT_LE(m.size.width, c.box.width + 1e-6);
    EXPECT_NEAR(m.size.height, oneLine * c.expectedLines, c.expectedLines * 2.0);
  }
}

TEST(TextTest, MeasurementIsDeterministicAcrossThreads) {
  const Font font = Font::named("HelveticaNeue-Light", 16);
  const std::string text = std::string(kLatin) + " " + kChinese;
  const TextMeasurement here = measureText(text, font, makeSize(150, 500));
  TextMeasurement there;
  std::thread t([&] { there = measureText(text, font, makeSize(150, 500)); });
  t.join();
  EXPECT_EQ(here.size, there.size);
  EXPECT_EQ(here.lineCount, there.lineCount);
}

TEST(TextTest, DrawsInsideTheRectWithAlignmentAndSnapshot) {
  const Font font = Font::named("HelveticaNeue-Bold", 16);
  Context c(makeSize(200, 120), 2.0);
  c.setFillColor(whiteColor(0, 0.75));
  c.fillPath(Path::roundedRect(makeRect(0, 0, 200, 120), 10));
  TextStyle style;
  style.font = font;
  style.color = kWhiteColor;
  style.alignment = TextAlignment::Center;
  style.shadowColor = kBlackColor;
  style.shadowOffset = makeSize(0, -1);
  const TextMeasurement m = drawText(c, "正在加载 Loading", makeRect(10, 10, 180, 40), style);
  EXPECT_EQ(m.lineCount, 1);
  // Drawing at 2x lays out exactly as measuring does.
  const TextMeasurement measured = measureText("正在加载 Loading", font, makeSize(180, 40));
  EXPECT_NEAR(m.size.width, measured.size.width, 1e-3);
  EXPECT_NEAR(m.size.height, measured.size.height, 1e-3);

  style.font = Font::named("HelveticaNeue-Light", 16);
  style.alignment = TextAlignment::Right;
  drawText(c, "请稍候", makeRect(10, 60, 180, 40), style);

  // Count white-ish pixels per region: text is drawn, and only inside its rect.
  auto inkIn = [&](Rect r) {
    int ink = 0;
    for (double y = minY(r); y < maxY(r); y += 0.5)
      for (double x = minX(r); x < maxX(r); x += 0.5)
        if (c.colorAt(makePoint(x, y)).red > 0.6) ++ink;
    return ink;
  };
  EXPECT_GT(inkIn(makeRect(10, 10, 180, 25)), 50);
  EXPECT_GT(inkIn(makeRect(140, 60, 50, 25)), 20);  // right aligned
  EXPECT_EQ(inkIn(makeRect(10, 60, 100, 25)), 0);
  EXPECT_EQ(inkIn(makeRect(0, 100, 200, 20)), 0);

  if (const char* dir = std::getenv("COURIER_ARTIFACT_DIR")) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(c.makeImage().writePNG(std::filesystem::path(dir) / "graphics_text.png"));
  }
}

// Stroked text, pixel by pixel: a negative width strokes over the fill, a
// positive one strokes the outline only; either reaches half the width
// (10 % of 60 points: 3 points) beyond the glyphs and no further.
// Pixels of `text` drawn black on white at 19 points: how many are inked,
// and how many are coloured (neither grey nor white).
struct Ink {
  int inked = 0;
  int coloured = 0;
};
Ink inkOf(const std::string& text, const Font& font) {
  Context c(makeSize(120, 30), 2.0);
  c.setFillColor(kWhiteColor);
  c.fillRect(makeRect(0, 0, 120, 30));
  TextStyle style;
  style.font = font;
  style.color = kBlackColor;
  drawText(c, text, makeRect(2, 2, 116, 26), style);
  Ink ink;
  for (double y = 0; y < 30; y += 0.5) {
    for (double x = 0; x < 120; x += 0.5) {
      const Color p = c.colorAt(makePoint(x, y));
      if (p.red + p.green + p.blue < 1.5) ++ink.inked;
      if (std::max({p.red, p.green, p.blue}) - std::min({p.red, p.green, p.blue}) > 0.3) ++ink.coloured;
    }
  }
  return ink;
}

TEST(TextTest, BoldIsHeavierForChineseAsForLatin) {
  for (const char* text : {"登录", "Login"}) {
    const Ink regular = inkOf(text, Font::systemFont(19));
    const Ink bold = inkOf(text, Font::boldSystemFont(19));
    EXPECT_GT(regular.inked, 20) << text;
    EXPECT_GT(bold.inked, regular.inked * 1.15) << text << ": bold is heavier";
  }
}

// How far the ink of `text` (dark on white) lies to the right in its top
// half beyond its bottom half, in points: an upright stroke leans by
// nothing, a slanted one by a few points.
double leanOf(const std::string& text, const Font& font) {
  Context c(makeSize(60, 40), 2.0);
  c.setFillColor(kWhiteColor);
  c.fillRect(makeRect(0, 0, 60, 40));
  TextStyle style;
  style.font = font;
  style.color = kBlackColor;
  drawText(c, text, makeRect(10, 4, 46, 34), style);
  double sum[2] = {0, 0};
  int count[2] = {0, 0};
  int top = 40;
  int bottom = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (double y = 0; y < 40; y += 0.5) {
      for (double x = 0; x < 60; x += 0.5) {
        const Color p = c.colorAt(makePoint(x, y));
        if (p.red + p.green + p.blue >= 1.5) continue;
        if (pass == 0) {
          top = std::min(top, static_cast<int>(y));
          bottom = std::max(bottom, static_cast<int>(y));
          continue;
        }
        const int half = y < (top + bottom) / 2.0 ? 0 : 1;
        sum[half] += x;
        ++count[half];
      }
    }
  }
  if (count[0] == 0 || count[1] == 0) return 0;
  return sum[0] / count[0] - sum[1] / count[1];
}

// Faces without an italic style (the monospace and the Chinese face) are
// slanted for italic text, as browsers draw them.
TEST(TextTest, ItalicLeansWhereTheFaceHasNone) {
  const std::pair<const char*, const char*> cases[] = {{"Courier", "|"}, {"Courier", "丨"}, {"Helvetica", "丨"}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(std::string(name) + " " + text);
    EXPECT_NEAR(leanOf(text, Font::named(name, 24)), 0, 0.5) << "upright";
    EXPECT_GT(leanOf(text, Font::named(std::string(name) + "-Italic", 24)), 1.5) << "leans";
  }
}

TEST(TextTest, EmojiDrawInColour) {
  const Ink emoji = inkOf("\U0001F600\U0001F4E6", Font::systemFont(19));  // grinning face, package
  EXPECT_GT(emoji.coloured, 100) << "a colour picture, not an empty box";
  EXPECT_NEAR(textSize("\U0001F600", Font::systemFont(19)).width, 19, 6) << "about one em wide";
  EXPECT_EQ(inkOf("包裹", Font::systemFont(19)).coloured, 0);
}

// One line of text drawn black on white at 2x into a 300 x 40 point box at
// (10, 6), for comparing rows pixel by pixel.
struct Row {
  Image image;
  TextMeasurement measurement;
};
Row drawRow(const std::string& text, const Font& font) {
  Context c(makeSize(300, 40), 2.0, true);
  c.setFillColor(kWhiteColor);
  c.fillRect(makeRect(0, 0, 300, 40));
  TextStyle style;
  style.font = font;
  style.color = kBlackColor;
  style.lineBreakMode = LineBreakMode::Clip;
  const TextMeasurement m = drawText(c, text, makeRect(10, 6, 280, 30), style);
  return {c.makeImage(), m};
}
bool isColoured(Color p) {
  return std::max({p.red, p.green, p.blue}) - std::min({p.red, p.green, p.blue}) > 0.25;
}

// A nickname with emoji: the Chinese stays exactly where it is without them,
// and each emoji is a colour picture about one em wide whose ink lies within
// the line, whatever the size.
TEST(TextTest, EmojiSitInTheLineAtTheTextSize) {
  for (const double size : {13.0, 17.0, 24.0}) {
    SCOPED_TRACE(size);
    const Font font = Font::systemFont(size);
    const Row plain = drawRow("老王", font);
    const Row nick = drawRow("老王\U0001F600\U0001F44D\U0001F1E8\U0001F1F3", font);
    EXPECT_NEAR(nick.measurement.size.height, plain.measurement.size.height, 0.5);
    const int chineseEnd = int(std::ceil((10 + textSize("老王", font).width) * 2));
    int differing = 0;
    for (int y = 0; y < plain.image.pixelHeight(); ++y)
      for (int x = 0; x < chineseEnd; ++x)
        if (plain.image.pixelColor(x, y) != nick.image.pixelColor(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << "the Chinese moved";

    const int lineTop = 6 * 2, lineBottom = int(std::ceil((6 + nick.measurement.size.height) * 2));
    int coloured = 0, outside = 0;
    for (int y = 0; y < nick.image.pixelHeight(); ++y) {
      for (int x = chineseEnd; x < nick.image.pixelWidth(); ++x) {
        if (!isColoured(nick.image.pixelColor(x, y))) continue;
        ++coloured;
        if (y < lineTop || y > lineBottom) ++outside;
      }
    }
    EXPECT_GT(coloured, int(size * size));
    EXPECT_EQ(outside, 0) << "emoji ink beyond the line";
    const double emojiWidth =
        nick.measurement.size.width - plain.measurement.size.width;
    EXPECT_NEAR(emojiWidth / 3, size * 1.2, size * 0.3) << "three emoji, each about one em";
  }
}

// Sequences are one picture each (about one em, coloured); characters with
// both forms take colour by default where a phone shows it, and with U+FE0F,
// and keep the text form with U+FE0E or where a phone shows text.
TEST(TextTest, EmojiSequencesAndPresentation) {
  const Font font = Font::systemFont(20);
  struct Case {
    const char* text;
    bool colour;
  } cases[] = {
      {"\U0001F44D\U0001F3FD", true},                          // thumbs up, medium skin tone
      {"\U0001F1E8\U0001F1F3", true},                          // flag: China
      {"1\uFE0F\u20E3", true},                                 // keycap one
      {"\U0001F469\u200D\U0001F692", true},                    // woman firefighter
      {"\U0001F3F3\uFE0F\u200D\U0001F308", true},             // rainbow flag
      {"\u2764\uFE0F\u200D\U0001F525", true},                 // heart on fire
      {"\u2764\uFE0F", true},                                  // red heart, emoji form
      {"\u2764", true},                                         // red heart, by default
      {"\u263A", true},                                         // smiling face, by default
      {"\u2708", true},                                         // aeroplane, by default
      {"\u2764\uFE0E", false},                                 // red heart, text form
      {"\u00A9", false},                                        // copyright sign
      {"#", false},
      {"\u2605", false},                                        // black star: not an emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Row row = drawRow(c.text, font);
    int coloured = 0;
    for (int y = 0; y < row.image.pixelHeight(); ++y)
      for (int x = 0; x < row.image.pixelWidth(); ++x)
        if (isColoured(row.image.pixelColor(x, y))) ++coloured;
    if (c.colour) {
      EXPECT_GT(coloured, 200);
      EXPECT_NEAR(row.measurement.size.width, 20 * 1.2, 7) << "one picture";
      EXPECT_LE(row.measurement.size.height, textSize("Ag", font).height + 0.5);
    } else {
      EXPECT_EQ(coloured, 0);
    }
  }
  // Taking the colour form moves no caret: offsets are the text's own.
  EXPECT_EQ(textOffsetAtPoint("\u2764x", font, 0, LineBreakMode::Clip, TextAlignment::Left,
                              makePoint(200, 5)),
            2u);
}

TEST(TextTest, StrokedTextOutlinesTheGlyphs) {
  constexpr int kWidth = 160, kHeight = 100, kReach = 4;  // beyond the stroke's half width
  auto render = [](double strokeWidth) {
    Context c(makeSize(kWidth, kHeight), 1.0, true);
    c.setFillColor(kWhiteColor);
    c.fillRect(makeRect(0, 0, kWidth, kHeight));
    TextStyle style;
    style.font = Font::boldSystemFont(60);
    style.color = kBlackColor;
    style.lineBreakMode = LineBreakMode::Clip;
    style.strokeWidth = strokeWidth;
    style.strokeColor = makeColor(1, 0, 0);
    drawText(c, "HE", makeRect(20, 10, 0, 0), style);
    return c.makeImage();
  };
  const Image plain = render(0), filledAndStroked = render(-10), stroked = render(10);
  auto black = [](Color k) { return k.red < 0.1 && k.green < 0.1 && k.blue < 0.1; };
  auto white = [](Color k) { return k.red > 0.9 && k.green > 0.9 && k.blue > 0.9; };
  auto red = [](Color k) { return k.red > 0.8 && k.green < 0.2 && k.blue < 0.2; };
  // Whether every plain pixel within kReach of (x, y) is `kind`.
  auto around = [&](int x, int y, auto kind) {
    for (int dy = -kReach; dy <= kReach; ++dy)
      for (int dx = -kReach; dx <= kReach; ++dx)
        if (!kind(plain.pixelColor(x + dx, y + dy))) return false;
    return true;
  };
  int inside = 0, grown = 0, outlined = 0;
  for (int y = kReach; y < kHeight - kReach; ++y) {
    for (int x = kReach; x < kWidth - kReach; ++x) {
      const Color both = filledAndStroked.pixelColor(x, y), line = stroked.pixelColor(x, y);
      EXPECT_FALSE(black(line)) << "stroke only, yet filled at " << x << "," << y;
      if (red(line)) ++outlined;
      if (around(x, y, black)) {  // deep inside a glyph
        ++inside;
        EXPECT_TRUE(black(both)) << x << "," << y;
        EXPECT_TRUE(white(line)) << x << "," << y;
      } else if (around(x, y, white)) {  // beyond the stroke's reach
        EXPECT_TRUE(white(both)) << x << "," << y;
        EXPECT_TRUE(white(line)) << x << "," << y;
      } else if (white(plain.pixelColor(x, y)) && red(both)) {
        ++grown;
      }
    }
  }
  EXPECT_GT(inside, 50);
  EXPECT_GT(grown, 200);  // the outline grows the filled text all round
  EXPECT_GT(outlined, 400);
}

// The lines a text is laid out in follow its wrapping and its line breaks,
// cover the text without gaps, and count UTF-16 units.
TEST(TextTest, LinesFollowTheLayout) {
  const Font font = Font::systemFont(17);
  const std::string wrapped = "one two three four five six seven eight nine ten";
  const Size narrow{80, 0};
  const auto lines = textLines(wrapped, font, narrow, LineBreakMode::WordWrap, 0);
  EXPECT_EQ(int(lines.size()), measureText(wrapped, font, narrow).lineCount);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front().start, 0u);
  EXPECT_EQ(lines.back().end, wrapped.size());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].start, lines[i - 1].end) << "a wrapped line keeps its spaces, line " << i;
    EXPECT_LT(lines[i].start, lines[i].end);
  }

  struct Case {
    std::string text;
    LineBreakMode mode;
    std::vector<TextLine> lines;
  };
  const Case cases[] = {
      {"", LineBreakMode::WordWrap, {{0, 0}}},
      // A line break closes its line and is in none.
      {"ab\ncd", LineBreakMode::WordWrap, {{0, 2}, {3, 5}}},
      {"ab\n\ncd", LineBreakMode::Clip, {{0, 2}, {3, 3}, {4, 6}}},
      // An emoji outside the basic plane is two UTF-16 units.
      {"\U0001F600x\ny", LineBreakMode::Clip, {{0, 3}, {4, 5}}},
      // Truncated to one line, the whole text is that line.
      {wrapped, LineBreakMode::TruncateTail, {{0, wrapped.size()}}},
  };
  for (const Case& c : cases) {
    const int limit = c.mode == LineBreakMode::TruncateTail ? 1 : 0;
    EXPECT_EQ(textLines(c.text, font, narrow, c.mode, limit), c.lines) << c.text;
  }
}

TEST(TextTest, InvalidUtf8IsDrawnNotCrashed) {
  const std::string bad = "ok \xff\xfe\xc3 end";
  const TextMeasurement m = measureText(bad, Font::systemFont(12), makeSize(200, 0));
  EXPECT_EQ(m.lineCount, 1);
  Context c(makeSize(50, 20));
  drawText(c, bad, makePoint(0, 0), Font::systemFont(12), kBlackColor);
}

// Emoji pieces in any order (selectors, joiners and skin tones with nothing
// to attach to, lone flag letters, keycap marks, text-default pictographs,
// invalid bytes): every string lays out, places carets and draws.
TEST(TextTest, ScrambledEmojiSequencesLayOutAndDraw) {
  const char* const pieces[] = {"\uFE0F", "\uFE0E", "\u200D", "\u20E3", "\U0001F3FD", "\U0001F1E8",
                                "\u2764", "\u263A", "#", "1", "\U0001F600", "王", "a", " ", "\xf0\x9f"};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  Context c(makeSize(200, 60));
  const Font font = Font::systemFont(15);
  TextStyle style;
  style.font = font;
  for (int run = 0; run < 400; ++run) {
    std::string text;
    for (std::uint32_t n = next() % 12; n > 0; --n) text += pieces[(next() >> 8) % std::size(pieces)];
    const TextMeasurement m = measureText(text, font, makeSize(120, 0));
    EXPECT_GE(m.size.width, 0);
    drawText(c, text, makeRect(0, 0, 200, 60), style);
    textCaretRect(text, font, 120, LineBreakMode::WordWrap, TextAlignment::Left, next() % 40);
    textOffsetAtPoint(text, font, 120, LineBreakMode::WordWrap, TextAlignment::Left, makePoint(next() % 120, 5));
  }
}

}  // namespace
}  // namespace platform::graphics
