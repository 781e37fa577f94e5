// The windowed display in a real X server (Xvfb) with real X input
// (xdotool): what a person does with the mouse and keyboard reaches the
// views, the window shows what the headless display renders, and closing
// the window or SIGTERM ends the application the platform way.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/device/device.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/clock.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/displays/windowed_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"
#include "platform/ui/views/window.h"
#include "tests/platform/window/x11_probe.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace platform::ui {
namespace {

namespace g = platform::graphics;
using courier::testing::runX11Tool;
using courier::testing::XvfbServer;

class TerminationRecorder : public ApplicationDelegate {
 public:
  void applicationWillTerminate() override { ++calls; }
  int calls = 0;
};

class WindowedDisplayTest : public ::testing::Test {
 protected:
  static std::unique_ptr<XvfbServer>& server() {
    static std::unique_ptr<XvfbServer> instance;
    return instance;
  }
  static std::string& startError() {
    static std::string error;
    return error;
  }

  static void SetUpTestSuite() {
    // Tall enough for the 750 x 1334 pixel screen at its own size.
    server() = XvfbServer::start(1200, 1600, &startError());
    if (!server()) return;
    ::setenv("DISPLAY", server()->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  static void TearDownTestSuite() { server().reset(); }

  void SetUp() override {
    if (!server()) GTEST_SKIP() << "Xvfb cannot start here: " << startError();
    Application::sharedApplication().resetForTesting();
    std::string error;
    display_ = WindowedDisplay::open({375, 667}, 2, &error);
    ASSERT_TRUE(display_) << error;
    window_ = View::create<Window>();
    window_->setBackgroundColor(g::kWhiteColor);
    window_->makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return display_->framesPresented() > 0; }));
    // No window manager gives the new window the keyboard: take it as a
    // person's click on the title bar would.
    xdotool({"windowfocus", "--sync", xWindow()});
  }

  void TearDown() override {
    // A termination stops the main loop; a stop nobody took yet would end
    // the next test's first wait.
    threads::RunLoop::main().runMode(threads::kDefaultRunLoopMode, threads::Clock::now());
    if (window_) window_->setHidden(true);
    window_.reset();
    display_.reset();
    Application::sharedApplication().resetForTesting();
  }

  // Runs the main loop until `condition` holds; generous, for loaded machines.
  static bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
    return threads::RunLoop::main().runUntil(condition, seconds);
  }

  std::string xWindow() const { return std::to_string(display_->x11Window().value_or(0)); }

  // A screen point as root-window coordinates for xdotool.
  std::vector<std::string> rootPoint(g::Point p) const {
    auto origin = courier::testing::x11WindowOrigin(server()->display(), display_->x11Window().value_or(0));
    int width = 0;
    SDL_GetWindowSize(display_->sdlWindow(), &width, nullptr);
    const double pixelsPerPoint = width / display_->size().width;
    const auto [x, y] = origin.value_or(std::make_pair(0, 0));
    return {std::to_string(x + static_cast<int>(p.x * pixelsPerPoint)),
            std::to_string(y + static_cast<int>(p.y * pixelsPerPoint))};
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(runX11Tool(args, server()->display()));
  }
  void mouseTo(g::Point p) {
    auto at = rootPoint(p);
    xdotool({"mousemove", "--sync", at[0], at[1]});
  }
  // A click at `p` while the main loop runs, read as soon as it comes (the
  // other helpers block the main thread while xdotool runs).
  void clickWhileRunning(g::Point p) {
    auto at = rootPoint(p);
    std::string error;
    auto tool = courier::testing::Subprocess::spawn(
        {"xdotool", "mousemove", "--sync", at[0], at[1], "click", "1"},
        courier::testing::SpawnOptions{{{"DISPLAY", server()->display()}}, "", ""}, &error);
    ASSERT_TRUE(tool) << error;
    ASSERT_TRUE(waitFor([&] { return !tool->isRunning(); }));
    EXPECT_EQ(tool->stop(0), 0);
  }
  // Keeps the main thread busy, as a long frame or a slow handler does.
  static void busyFor(double seconds) {
    const double until = threads::Clock::now() + seconds;
    while (threads::Clock::now() < until) ::usleep(1000);
  }

  // What an input method sends through the window, handled at once: a
  // composition (SDL_TEXTEDITING) or committed text (SDL_TEXTINPUT).
  void inputMethodSends(Uint32 type, const std::string& text) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_TEXTEDITING) {
      std::snprintf(event.edit.text, sizeof event.edit.text, "%s", text.c_str());
      event.edit.length = Sint32(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    } else {
      std::snprintf(event.text.text, sizeof event.text.text, "%s", text.c_str());
    }
    SDL_PushEvent(&event);
    display_->pumpEvents();
  }

  std::unique_ptr<WindowedDisplay> display_;
  std::shared_ptr<Window> window_;
};

TEST_F(WindowedDisplayTest, ClickFiresTheButtonsAction) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame(g::makeRect(100, 200, 120, 44));
  int taps = 0;
  button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
  window_->addSubview(button);
  mouseTo({160, 222});
  xdotool({"click", "1"});
  EXPECT_TRUE(waitFor([&] { return taps == 1; }));
}

// Records when its touches began and ended, as the application was told.
class TouchTimes : public View {
 public:
  void touchesBegan(const TouchSet& touches, const Event*) override {
    for (const auto& t : touches) began.push_back(t->timestamp());
  }
  void touchesEnded(const TouchSet& touches, const Event*) override {
    for (const auto& t : touches) ended.push_back(t->timestamp());
  }
  std::vector<double> began;
  std::vector<double> ended;
};

// A click the main thread reads late, because it was busy, carries when the
// X server saw it, not when it was read: the press and the release keep
// their spacing and come before the read.
TEST_F(WindowedDisplayTest, ClickReadLateCarriesWhenItHappened) {
  auto target = View::create<TouchTimes>(g::makeRect(0, 0, 375, 667));
  window_->addSubview(target);
  clickWhileRunning({150, 300});
  ASSERT_TRUE(waitFor([&] { return target->ended.size() == 1; }));

  const double before = threads::Clock::now();
  // xdotool runs with the main thread waiting for it: nothing is read.
  xdotool({"mousedown", "1", "sleep", "0.2", "mouseup", "1"});
  const double clicked = threads::Clock::now();
  busyFor(0.3);
  ASSERT_TRUE(waitFor([&] { return target->ended.size() == 2; }));
  ASSERT_EQ(target->began.size(), 2u);
  const double began = target->began[1];
  const double ended = target->ended[1];
  EXPECT_GE(began, before - 0.002) << "never judged earlier than it happened";
  EXPECT_LE(began, clicked) << "read " << threads::Clock::now() - began << " s after";
  EXPECT_GE(ended - began, 0.19) << "the server's spacing, not the read's";
}

// A tap that came while the application took no touches (a screen
// sliding) is dropped, though the busy main thread reads it only after the
// slide ended; the next tap is taken.
TEST_F(WindowedDisplayTest, TapThatCameDuringASlideIsDroppedWhenReadAfterIt) {
  const auto buttonAt = [&](double y, int& taps) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(g::makeRect(100, y, 120, 44));
    button->addAction([&taps](Control&) { ++taps; }, kControlEventTouchUpInside);
    window_->addSubview(button);
  };
  int covered = 0;
  int open = 0;
  buttonAt(200, covered);
  buttonAt(400, open);
  clickWhileRunning({160, 422});
  ASSERT_TRUE(waitFor([&] { return open == 1; }));

  auto& application = Application::sharedApplication();
  application.beginIgnoringInteractionEvents();
  auto at = rootPoint({160, 222});
  xdotool({"mousemove", "--sync", at[0], at[1], "click", "1"});
  busyFor(0.2);  // the slide goes on
  application.endIgnoringInteractionEvents();
  clickWhileRunning({160, 422});
  ASSERT_TRUE(waitFor([&] { return open == 2; }));
  EXPECT_EQ(covered, 0);
}

TEST_F(WindowedDisplayTest, DragAndWheelScrollAScrollView) {
  auto scroll = View::create<ScrollView>(g::makeRect(0, 0, 375, 667));
  scroll->setContentSize({375, 5000});
  window_->addSubview(scroll);

  mouseTo({180, 500});
  xdotool({"mousedown", "1"});
  for (int y = 470; y >= 200; y -= 30) mouseTo({180, static_cast<double>(y)});
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(waitFor([&] { return scroll->contentOffset().y >= 150; })) << scroll->contentOffset().y;

  // Wheel up (button 4) shows what is above (the throw may have reached
  // the end, where down has nowhere to go).
  ASSERT_TRUE(waitFor([&] { return !scroll->isDecelerating(); }));
  const double before = scroll->contentOffset().y;
  xdotool({"click", "--repeat", "3", "4"});
  EXPECT_TRUE(waitFor([&] { return scroll->contentOffset().y <= before - 60; }))
      << before << " -> " << scroll->contentOffset().y;
}

// Rows of one colour each whose red channel tells the row (5 levels a row).
class StripedRows : public TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 200; }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("stripe");
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, "stripe");
    cell->contentView()->setBackgroundColor(g::makeColor((path.row % 50) * 5 / 255.0, 0.5, 0.5));
    return cell;
  }
};

// A wheel notch scrolls a long table by three rows and stops there, and
// notches in a row add up: the list is neither thrown towards its end (on
// the parcel list every throw asked for more) nor left moving.
TEST_F(WindowedDisplayTest, WheelNotchScrollsALongTableByThreeRows) {
  auto rows = std::make_shared<StripedRows>();
  auto table = TableView::create(g::makeRect(0, 0, 375, 667), TableViewStyle::Plain);
  table->setDataSource(rows);
  window_->addSubview(table);
  mouseTo({180, 300});
  auto settlesPast = [&](double offset) {
    return waitFor([&] {
      return table->contentOffset().y >= offset && !table->isTracking() && !table->isDragging() &&
             !table->isDecelerating();
    });
  };
  // The row shown on the screen at `y` points, read from the window's pixels.
  auto rowOnScreenAt = [&](double y) {
    auto shown = courier::testing::x11CaptureWindow(server()->display(), display_->x11Window().value_or(0));
    if (!shown || shown->height <= static_cast<int>(y * 2)) return -1L;
    const std::uint32_t pixel = shown->rgb[static_cast<std::size_t>(y * 2) * shown->width + 200];
    return std::lround(((pixel >> 16) & 0xFF) / 5.0);
  };
  const double notch = 3 * 44;

  xdotool({"click", "5"});
  ASSERT_TRUE(settlesPast(1)) << table->contentOffset().y;
  ASSERT_NEAR(table->contentOffset().y, notch, 1) << "not thrown";
  EXPECT_TRUE(waitFor([&] { return rowOnScreenAt(66) == 4; })) << "the second row on screen: " << rowOnScreenAt(66);

  xdotool({"click", "--repeat", "3", "5"});
  ASSERT_TRUE(settlesPast(4 * notch - 1)) << table->contentOffset().y;
  EXPECT_NEAR(table->contentOffset().y, 4 * notch, 1);
  EXPECT_TRUE(waitFor([&] { return rowOnScreenAt(66) == 13; })) << rowOnScreenAt(66);

  xdotool({"click", "4"});  // up
  EXPECT_TRUE(waitFor([&] { return std::abs(table->contentOffset().y - 3 * notch) < 1; }))
      << table->contentOffset().y;
}

TEST_F(WindowedDisplayTest, KeyboardTypingAndPasteReachTheFirstResponder) {
  auto field = View::create<TextField>(g::makeRect(20, 100, 335, 40));
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());

  xdotool({"type", "--delay", "15", "courier 42"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "courier 42"; })) << field->text();
  xdotool({"key", "BackSpace"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "courier 4"; })) << field->text();

  // Chinese text through the desktop clipboard.
  SDL_SetClipboardText("快递柜");
  xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "courier 4快递柜"; })) << field->text();

  // A secure field gives nothing to copy.
  field->setSecureTextEntry(true);
  SDL_SetClipboardText("unchanged");
  xdotool({"key", "ctrl+c"});
  waitFor([] { return false; }, 0.2);
  char* clip = SDL_GetClipboardText();
  EXPECT_STREQ(clip, "unchanged");
  SDL_free(clip);
}

// Every key goes first to the key filter (a screen reader's commands), with
// the window system's codes; a key it takes, and the text it types, never
// reach the first responder.
TEST_F(WindowedDisplayTest, KeyFilterSeesEveryKeyAndWhatItTakesGoesNoFurther) {
  auto field = View::create<TextField>(g::makeRect(20, 100, 335, 40));
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  std::vector<platform::ui::DesktopKey> seen;
  display_->setKeyFilter([&](const platform::ui::DesktopKey& key) {
    seen.push_back(key);
    return key.name == "x";
  });

  xdotool({"type", "--delay", "15", "axb"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "ab"; })) << field->text();
  xdotool({"key", "BackSpace"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "a"; })) << field->text();
  display_->setKeyFilter(nullptr);

  std::vector<std::string> pressed;
  for (const auto& key : seen) {
    if (!key.pressed) continue;
    pressed.push_back(key.name);
    EXPECT_NE(key.keycode, 0) << key.name;
  }
  EXPECT_EQ(pressed, (std::vector<std::string>{"a", "x", "b", "BackSpace"}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().keysym, 0xff08u) << "BackSpace's keysym";
  EXPECT_FALSE(seen.back().pressed) << "releases are told too";
}

TEST_F(WindowedDisplayTest, InputMethodComposesBesideTheCaret) {
  auto field = View::create<TextField>(g::makeRect(20, 100, 335, 40));
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // The input method learns where the caret is: at the field's start.
  int width = 0;
  SDL_GetWindowSize(display_->sdlWindow(), &width, nullptr);
  const double pixelsPerPoint = width / display_->size().width;
  ASSERT_TRUE(waitFor([&] { return display_->textInputRect().has_value(); }));
  const g::Rect start = *display_->textInputRect();
  EXPECT_NEAR(start.origin.x, 20 * pixelsPerPoint, 3);
  EXPECT_GT(start.origin.y, 100 * pixelsPerPoint);
  EXPECT_LT(g::maxY(start), 140 * pixelsPerPoint);

  // What the window's text-editing events bring: the pinyin, marked in the
  // field, then the chosen characters.
  inputMethodSends(SDL_TEXTEDITING, "kuai di");
  EXPECT_EQ(field->text(), "kuai di");
  EXPECT_EQ(field->markedTextRange(), (TextRange{0, 7}));
  ASSERT_TRUE(waitFor([&] { return display_->textInputRect() && display_->textInputRect()->origin.x > start.origin.x + 10; }))
      << "the candidates follow the caret";

  inputMethodSends(SDL_TEXTINPUT, "快递");
  EXPECT_EQ(field->text(), "快递");
  EXPECT_FALSE(field->markedTextRange());

  // A phone pad composes nothing: only its digits arrive.
  field->setKeyboardType(KeyboardType::PhonePad);
  inputMethodSends(SDL_TEXTEDITING, "kuai di");
  EXPECT_EQ(field->text(), "快递");
}

// A click in the field while the input method composes commits the
// composition; the input method then starts afresh, so the keys reach the
// field again instead of waiting on a composition nobody holds.
TEST_F(WindowedDisplayTest, ClickThatEndsACompositionGivesTheKeysBack) {
  auto field = View::create<TextField>(g::makeRect(20, 100, 335, 40));
  window_->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  inputMethodSends(SDL_TEXTEDITING, "kuai");
  ASSERT_EQ(field->markedTextRange(), (TextRange{0, 4}));

  mouseTo({300, 120});  // beyond the text: the caret goes to its end
  xdotool({"click", "1"});
  ASSERT_TRUE(waitFor([&] { return !field->markedTextRange(); }));
  EXPECT_EQ(field->text(), "kuai");
  EXPECT_TRUE(field->isFirstResponder());
  xdotool({"key", "BackSpace"});
  EXPECT_TRUE(waitFor([&] { return field->text() == "kua"; }));
}

class TurningController : public ViewController {
 public:
  InterfaceOrientationMask supportedInterfaceOrientations() const override { return kInterfaceOrientationMaskAll; }
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation) const override { return true; }
};

TEST_F(WindowedDisplayTest, CtrlLeftAndRightTurnTheDeviceAndTheWindowFollows) {
  auto& device = device::Device::current();
  window_->setRootViewController(ViewController::create<TurningController>());
  const auto windowShape = [&] {
    int w = 0, h = 0;
    SDL_GetWindowSize(display_->sdlWindow(), &w, &h);
    return std::make_pair(w, h);
  };
  const auto portrait = windowShape();

  xdotool({"key", "ctrl+Left"});
  EXPECT_TRUE(waitFor([&] { return device.orientation() == device::DeviceOrientation::LandscapeLeft; }));
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
  EXPECT_TRUE(waitFor([&] { return display_->size() == g::Size{667, 375}; }));
  EXPECT_EQ(window_->bounds().size, (g::Size{667, 375}));
  EXPECT_EQ(windowShape(), std::make_pair(portrait.second, portrait.first));

  xdotool({"key", "ctrl+Right"});
  EXPECT_TRUE(waitFor([&] { return device.orientation() == device::DeviceOrientation::Portrait; }));
  EXPECT_TRUE(waitFor([&] { return display_->size() == g::Size{375, 667}; }));
  EXPECT_EQ(windowShape(), portrait);
  EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
  device.setOrientation(device::DeviceOrientation::Portrait);
}

TEST_F(WindowedDisplayTest, AltDragPinchesAroundTheCentre) {
  auto target = View::create<View>(g::makeRect(0, 0, 375, 667));
  double scale = 0;
  auto pinch = GestureRecognizer::withAction<PinchGestureRecognizer>(
      [&](GestureRecognizer& r) { scale = static_cast<PinchGestureRecognizer&>(r).scale(); });
  target->addGestureRecognizer(pinch);
  window_->addSubview(target);

  // The mirror finger sits opposite the centre: moving away from the
  // centre spreads the two fingers.
  // One xdotool run: the server lets go of keys a client held when it leaves.
  mouseTo({200, 360});
  std::vector<std::string> gesture = {"keydown", "alt", "mousedown", "1"};
  for (int step = 1; step <= 6; ++step) {
    auto at = rootPoint({200.0 + step * 10, 360.0 + step * 20});
    gesture.insert(gesture.end(), {"mousemove", "--sync", at[0], at[1], "sleep", "0.03"});
  }
  gesture.insert(gesture.end(), {"mouseup", "1", "keyup", "alt"});
  xdotool(gesture);
  EXPECT_TRUE(waitFor([&] { return scale > 2; })) << scale;
}

TEST_F(WindowedDisplayTest, WindowShowsWhatTheHeadlessDisplayRenders) {
  Application::sharedApplication().setStatusBarHidden(true);  // the clock would differ
  auto red = View::create<View>(g::makeRect(20, 40, 150, 90));
  red->setBackgroundColor(g::makeColor(0.9, 0.1, 0.1));
  red->layer()->setCornerRadius(12);
  auto blue = View::create<View>(g::makeRect(80, 100, 200, 300));
  blue->setBackgroundColor(g::makeColor(0.1, 0.3, 0.9, 0.6));
  window_->addSubview(red);
  window_->addSubview(blue);
  const auto frames = display_->framesPresented();
  ASSERT_TRUE(waitFor([&] { return display_->framesPresented() > frames; }));

  auto shown = courier::testing::x11CaptureWindow(server()->display(), display_->x11Window().value_or(0));
  ASSERT_TRUE(shown);
  HeadlessDisplay headless({375, 667}, 2);
  const g::Image expected = headless.render();
  ASSERT_EQ(shown->width, expected.pixelWidth());
  ASSERT_EQ(shown->height, expected.pixelHeight());
  int different = 0;
  for (int y = 0; y < shown->height; ++y) {
    for (int x = 0; x < shown->width; ++x) {
      const std::uint32_t pixel = shown->rgb[static_cast<std::size_t>(y) * shown->width + x];
      const g::Color want = expected.pixelColor(x, y);
      const int channels[3][2] = {{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>(want.red * 255 + 0.5)},
                                  {static_cast<int>((pixel >> 8) & 0xFF), static_cast<int>(want.green * 255 + 0.5)},
                                  {static_cast<int>(pixel & 0xFF), static_cast<int>(want.blue * 255 + 0.5)}};
      for (const auto& c : channels) {
        if (std::abs(c[0] - c[1]) > 2) {
          ++different;
          break;
        }
      }
    }
  }
  EXPECT_EQ(different, 0);
}

TEST_F(WindowedDisplayTest, ClosingTheWindowTerminatesTheApplication) {
  courier::testing::TempDir home;
  base::UserDefaults::resetStandardUserDefaults(home.file("settings.plist"));
  base::UserDefaults::standardUserDefaults().setString("last_screen", "login");
  auto delegate = std::make_shared<TerminationRecorder>();
  Application::sharedApplication().setDelegate(delegate);
  int notified = 0;
  auto id = base::NotificationCenter::defaultCenter().addObserver(
      this, kApplicationWillTerminateNotification, nullptr, [&](const base::Notification&) { ++notified; });

  ASSERT_TRUE(courier::testing::x11RequestClose(server()->display(), display_->x11Window().value_or(0)));
  EXPECT_TRUE(waitFor([] { return Application::sharedApplication().isTerminating(); }));
  EXPECT_EQ(delegate->calls, 1);
  EXPECT_EQ(notified, 1);
  // The settings reached their file.
  base::UserDefaults::resetStandardUserDefaults(home.file("settings.plist"));
  EXPECT_EQ(base::UserDefaults::standardUserDefaults().stringForKey("last_screen"), "login");
  base::NotificationCenter::defaultCenter().removeObserver(id);
}

// A window manager minimises a window by unmapping it; without one here the
// test unmaps and maps it itself.
TEST_F(WindowedDisplayTest, HidingTheWindowSendsTheApplicationToTheBackgroundAndBack) {
  std::vector<std::string> posted;
  auto& center = base::NotificationCenter::defaultCenter();
  for (const char* name : {kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification}) {
    center.addObserver(this, name, nullptr, [&posted](const base::Notification& note) { posted.push_back(note.name); });
  }
  auto& application = Application::sharedApplication();
  xdotool({"windowunmap", "--sync", xWindow()});
  EXPECT_TRUE(waitFor([&] { return application.applicationState() == ApplicationState::Background; }));
  xdotool({"windowmap", "--sync", xWindow()});
  EXPECT_TRUE(waitFor([&] { return application.applicationState() == ApplicationState::Active; }));
  center.removeObserver(this);
  EXPECT_EQ(posted, (std::vector<std::string>{kApplicationDidEnterBackgroundNotification,
                                              kApplicationWillEnterForegroundNotification}));
}

TEST_F(WindowedDisplayTest, SigtermEndsTheRunLikeClosingTheWindow) {
  auto delegate = std::make_shared<TerminationRecorder>();
  Application::sharedApplication().setDelegate(delegate);
  threads::RunLoop::main().perform([] { ::kill(::getpid(), SIGTERM); });
  EXPECT_EQ(Application::sharedApplication().run(), 0);
  EXPECT_EQ(delegate->calls, 1);
}

}  // namespace
}  // namespace platform::ui
