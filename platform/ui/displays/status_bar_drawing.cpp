/*
 * Paints the status bar: the time centred, a battery at the right edge, and a network spinner at
 * the left when the application shows it. Colours follow the status bar style, and the context's
 * state is saved and restored around the drawing. The first draw registers a battery-change
 * observer that schedules a new display pass; the spinner relies on later redraws to turn.
 */
#include "platform/ui/displays/status_bar_drawing.h"

#include <algorithm>
#include <cmath>

#include "platform/base/date.h"
#include "platform/base/notification_center.h"
#include "platform/device/battery_monitor.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// The battery: a rounded body with a nub, filled to the machine's charge
// (full where there is no battery: a desktop on mains), with a bolt beside
// it while it is plugged in.
void drawBattery(g::Context& context, const g::Rect& body, g::Color color, const device::BatteryStatus& battery) {
  context.setStrokeColor(color);
  context.setFillColor(color);
  context.setLineWidth(1);
  // Inset by half a point, so the one-point stroke lies inside `body`.
  context.strokePath(g::Path::roundedRect(g::inset(body, 0.5, 0.5), 2.5));
  // The nub is 1.5 points wide and one third of the body high, centred on its right side, one
  // point from it.
  context.fillRect(g::makeRect(g::maxX(body) + 1, body.origin.y + body.size.height / 3, 1.5,
                               body.size.height / 3));
  // A missing battery or a negative level draws full; other levels are clamped to 0–1.
  const double level = battery.present && battery.level >= 0 ? std::clamp(battery.level, 0.0, 1.0) : 1.0;
  g::Rect charge = g::inset(body, 2, 2);
  charge.size.width *= level;
  // The fill sits 2 points inside the body. For a 22×9 body at level 0.1 it is 1.8×5, with radius
  // min(1.5, 0.9) = 0.9, so thin fills keep a valid corner.
  if (charge.size.width > 0) context.fillPath(g::Path::roundedRect(charge, std::min(1.5, charge.size.width / 2)));
  const bool pluggedIn = battery.state == device::BatteryState::Charging || battery.state == device::BatteryState::Full;
  if (!battery.present || !pluggedIn) return;
  // The bolt sits 8 points left of the body and reaches from 1 point above it to 1 point below.
  const double x = body.origin.x - 8, top = body.origin.y - 1, bottom = g::maxY(body) + 1;
  g::Path bolt;
  bolt.moveTo({x + 4, top});
  bolt.addLineTo({x, top + 6});
  bolt.addLineTo({x + 2.5, top + 6});
  bolt.addLineTo({x + 1.5, bottom});
  bolt.addLineTo({x + 5.5, top + 4.5});
  bolt.addLineTo({x + 3, top + 4.5});
  bolt.close();
  context.fillPath(bolt);
}

// A change of the battery is a change on screen.
void redrawWhenTheBatteryChanges() {
  // Initialised once, so only the first call adds an observer; the static's own address is the
  // observer token.
  static const bool observing = [] {
    base::NotificationCenter::defaultCenter().addObserver(
        &observing, device::kBatteryStatusDidChangeNotification, nullptr,
        [](const base::Notification&) { detail::scheduleDisplayPass(); });
    return true;
  }();
  (void)observing;
}

// The network-activity spinner: twelve spokes, the brightest one turning
// with the clock second by second (the display redraws when it changes).
void drawActivity(g::Context& context, g::Point center, g::Color color) {
  // `lit` cycles 0–11 once a second, one step every twelfth of a second. At 100.25 s: 1203 mod 12
  // = 3.
  const int lit = static_cast<int>(std::fmod(base::timeIntervalSince1970(base::now()) * 12, 12));
  context.setLineWidth(1.5);
  context.setLineCap(g::LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    const double angle = i * M_PI / 6;
    g::Color spoke = color;
    // Spokes `lit`, `lit`+1 and `lit`+2 (wrapping past 11) are opaque, the rest 0.35.
    spoke.alpha = ((i - lit + 12) % 12) < 3 ? 1.0 : 0.35;
    context.setStrokeColor(spoke);
    g::Path path;
    path.moveTo({center.x + 3 * std::cos(angle), center.y + 3 * std::sin(angle)});
    path.addLineTo({center.x + 6 * std::cos(angle), center.y + 6 * std::sin(angle)});
    context.strokePath(path);
  }
}

}  // namespace

void drawStatusBar(g::Context& context, double width) {
  assertMainThread();
  auto& app = Application::sharedApplication();
  if (app.isStatusBarHidden()) return;
  // Any style other than LightContent draws black.
  const g::Color color = app.statusBarStyle() == StatusBarStyle::LightContent ? g::kWhiteColor : g::kBlackColor;
  context.saveGState();
  const g::Font font = g::Font::boldSystemFont(12);
  static const base::DateFormatter formatter("HH:mm");
  const std::string time = formatter.stringFromDate(base::now());
  const g::Size timeSize = g::textSize(time, font);
  // Rounding the x origin keeps the text on whole points; it is centred vertically in the bar.
  g::drawText(context, time, {std::round((width - timeSize.width) / 2), (kStatusBarHeight - timeSize.height) / 2},
              font, color);
  redrawWhenTheBatteryChanges();
  // The body spans width−32 to width−10, so the nub ends 7.5 points from the right edge.
  drawBattery(context, g::makeRect(width - 32, 6, 22, 9), color, device::BatteryMonitor::shared()->status());
  if (app.isNetworkActivityIndicatorVisible()) drawActivity(context, {14, kStatusBarHeight / 2}, color);
  context.restoreGState();
}

}  // namespace platform::ui
