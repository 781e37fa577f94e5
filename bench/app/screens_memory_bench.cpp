// Memory and responsiveness of two screens, driven through the headless
// display against the stand-in service:
//
//   courier_screens_bench parcels [rounds=100] [parcels=1000]
//     logs in, opens the parcel tab on a list of `parcels` parcels, then
//     drags the list six times down and six times up per round; prints the
//     resident memory every ten rounds.
//   courier_screens_bench map [openings=100]
//     logs in and, from the cabinet tab, opens the map screen on the first
//     cabinet, waits until its tiles are drawn, and closes it again, so many
//     times; prints the resident memory every ten openings. Tiles come from
//     the tile stand-in and the map services talk to theirs, on loopback,
//     through a tile cache on disk filled by the first opening.
//   courier_screens_bench map-zooms [rounds=3]
//     opens the map screen once and visits every zoom level from the lowest
//     to the highest and back, so many rounds, drawing the tiles of each;
//     prints the resident memory after each round.
//   courier_screens_bench agreement [paragraphs=67000]
//     opens the user agreement on a page of that many paragraphs (67,000 is
//     some 6.7 MB); prints how long the main loop went without a turn, when
//     the text first showed and when it was all laid out, and the resident
//     memory before and after.
//   courier_screens_bench webpage [kilobytes=1024]
//     lays out a page of that size, numbered sections of 300 Chinese
//     characters separated by <br>, in a web view (from an HTML string, so
//     no network is timed); prints the time to the first laid-out screen
//     (drawn), to every part measured, to a screen after a jump to the
//     middle and to the end, the longest main-loop stall, and the resident
//     memory before, after and at its peak. Run one size per process, so
//     that the peak is that page's.
//   courier_screens_bench webpage-whole [kilobytes=1024]
//     the same page with its sections inside one <div>.
//   courier_screens_bench webpage-wrapped [kilobytes=1024] [visits=10]
//     a page as real sites write them, paragraphs inside one styled wrapper
//     block, opened in a web view and left (Back) so many times; prints the
//     time to the first laid-out screen of each visit, and the resident
//     memory at the peak, after the first visit's Back and after the last.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/cy_http.h"
#include "app/rv_basic_controller.h"
#include "app/rv_cabinet_controller.h"
#include "app/rv_map_controller.h"
#include "app/rv_login_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_package_controller.h"
#include "app/rv_user_agreement_controller.h"
#include "bench/app/parcel_list_reply.h"
#include "bench/app/phone_screen.h"
#include "bench/app/process_memory.h"
#include "http/nk_download_cache.h"
#include "map/services/dz_map_services.h"
#include "map/tiles/dz_tile_hosts.h"
#include "platform/device/location_source.h"
#include "platform/base/app_folders.h"
#include "platform/base/user_defaults.h"
#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/views/application.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/layers/tiled_layer.h"
#include "platform/ui/views/window.h"
#include "tests/app/service_peer.h"
#include "tests/support/artifacts.h"
#include "tests/support/map_services_standin.h"
#include "tests/support/tile_standin.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace courier::app;
namespace ui = platform::ui;
using platform::base::Value;
using Clock = std::chrono::steady_clock;

using courier::bench::inUseMB;
using courier::bench::peakResidentMB;
using courier::bench::residentMB;

bool runUntil(const std::function<bool()>& condition, double seconds = 120) {
  return platform::threads::RunLoop::main().runUntil(condition, seconds);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Session {
  courier::testing::TempDir home{"courier-screens-bench"};
  courier::app::testing::ServicePeer* peer = nullptr;
  std::unique_ptr<ui::HeadlessDisplay> display;
  std::shared_ptr<ui::Window> window;

  bool start() {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/courier-screens-bench", 1);
    platform::base::AppFolders::setHomeForTesting(home.path());
    platform::base::UserDefaults::resetStandardUserDefaults(home.file("settings.plist"));
    (void)courier::http::NKDownloadCache::sharedCache();
    std::string error;
    peer = courier::app::testing::ServicePeer::shared(&error);
    if (!peer) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    cyHttp::setServiceHost(peer->host());
    display = std::make_unique<ui::HeadlessDisplay>(platform::graphics::Size{320, 568}, 2);
    window = ui::View::create<ui::Window>();
    return true;
  }

  void show(const std::shared_ptr<ui::ViewController>& root) {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    display->settle();
  }

  // Logs in as the seeded courier; the main tab bar on screen.
  std::shared_ptr<RVMainTabBarController> logIn() {
    RVBasicController::setMainScreenProvider([] { return RVMainTabBarController::getMain(); });
    auto login = RVBasicController::EnterView();
    show(login);
    login->doRequestLoginInScene(std::string("13800138000"), std::string("123456"));
    auto main = RVMainTabBarController::getMain();
    if (!runUntil([&] { return login->presentedViewController() == main; })) return nullptr;
    runUntil([] { return ui::Application::sharedApplication().visibleWindows().size() <= 1; });
    display->settle();
    return main;
  }
};

int parcels(int rounds, int count) {
  Session session;
  if (!session.start()) return 1;
  const std::string page = courier::app::bench::parcelListReply(count);
  session.peer->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", kQueryExpressesURI}, {"body", page}, {"times", 1}})})}}));
  auto main = session.logIn();
  if (!main) return 1;
  const auto size = session.display->size();
  session.display->tap({size.width / 6 * 3, size.height - 20});
  auto screen = main->package();
  if (!runUntil([&] { return static_cast<int>(screen->dataSource().count()) == count; })) return 1;
  session.display->settle();
  std::printf("parcels %d, rounds %d\n", count, rounds);
  std::printf("round %3d: resident %.1f MB\n", 0, residentMB());
  const platform::graphics::Point low{size.width / 2, size.height - 120};
  const platform::graphics::Point high{size.width / 2, 140};
  auto& table = *screen->mainTable();
  double furthest = 0;
  for (int round = 1; round <= rounds; ++round) {
    for (int i = 0; i < 6; ++i) session.display->drag(low, high, 5, 0.1);
    session.display->settle();
    furthest = std::max(furthest, table.contentOffset().y);
    // Back up, short of pulling at the top (that would refresh the list).
    for (int i = 0; i < 6 && table.contentOffset().y > 400; ++i) session.display->drag(high, low, 5, 0.1);
    session.display->settle();
    if (round % 10 == 0) {
      std::printf("round %3d: resident %.1f MB (%zu parcels, scrolled down to %.0f of %.0f points, back to %.0f)\n",
                  round, residentMB(), screen->dataSource().count(), furthest, table.contentSize().height,
                  table.contentOffset().y);
    }
  }
  std::fflush(stdout);
  return 0;
}

// The map's peers on loopback: the tile stand-in for every tile host and
// the map services' stand-in for the statistics, manifest and log uploads.
struct MapPeers {
  std::unique_ptr<courier::testing::TileStandin> tiles;
  std::unique_ptr<courier::testing::MapServicesStandin> services;

  bool start() {
    std::string error;
    tiles = courier::testing::TileStandin::start(&error);
    if (tiles) {
      services = courier::testing::MapServicesStandin::start(
          courier::testing::sourceDir() + "/tests/platform/security/fixtures/rsa1024_key.pem", &error);
    }
    if (!tiles || !services) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    auto& defaults = platform::base::UserDefaults::standardUserDefaults();
    for (const char* key : {courier::map::kDZStandardTileHostKey, courier::map::kDZSatelliteTileHostKey,
                            courier::map::kDZPanoramaTileHostKey, courier::map::kDZGoogleTileHostKey,
                            courier::map::kDZOpenStreetTileHostKey}) {
      defaults.setString(key, tiles->host());
    }
    auto& map = courier::map::DZMapServices::sharedServices();
    map.resetForTesting();
    map.setTrafficServerAddress(tiles->url("/"));
    map.setStatisticsServerAddress(services->url("/v3/log/init"));
    map.setManifestServerAddress(services->url("/v3/config/resource"));
    map.setLogServerAddress(services->url("/ws/log/upload"));
    // No position source: the map screen shows no user location.
    platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
    return true;
  }
};

// Draws the screen until every tile asked for has come.
void drawTiles(ui::HeadlessDisplay& display) {
  for (int pass = 0; pass < 4; ++pass) {
    display.snapshot();
    ui::TiledLayer::drainPendingTiles(120);
  }
}

// The map screen opened from the cabinet tab's first cabinet, tiles drawn.
std::shared_ptr<RVMapController> openMap(Session& session, RVMainTabBarController& main) {
  auto cabinets = main.cabinet();
  cabinets->tableViewDidSelectRowAtIndexPath(*cabinets->tableV(), {0, 0});
  auto map = std::dynamic_pointer_cast<RVMapController>(main.presentedViewController());
  if (!map || !runUntil([&] { return !map->currPosition().empty(); })) return nullptr;
  session.display->settle();
  drawTiles(*session.display);
  return map;
}

bool closeMap(Session& session, RVMainTabBarController& main, std::shared_ptr<RVMapController> map) {
  map->onBackPrev();
  map.reset();
  if (!runUntil([&] { return main.presentedViewController() == nullptr; })) return false;
  session.display->settle();
  return true;
}

int mapOpenings(int openings) {
  Session session;
  if (!session.start()) return 1;
  MapPeers peers;
  if (!peers.start()) return 1;
  auto main = session.logIn();
  if (!main || main->cabinet()->tDataSource().empty()) return 1;
  std::printf("map screen opened and closed %d times\n", openings);
  std::printf("opening %3d: resident %.1f MB, in use %.1f MB\n", 0, residentMB(), inUseMB());
  for (int opening = 1; opening <= openings; ++opening) {
    auto map = openMap(session, *main);
    if (!map || !closeMap(session, *main, std::move(map))) return 1;
    if (opening == 1 || opening % 10 == 0) {
      std::printf("opening %3d: resident %.1f MB, in use %.1f MB\n", opening, residentMB(), inUseMB());
    }
  }
  std::fflush(stdout);
  return 0;
}

int mapZooms(int rounds) {
  Session session;
  if (!session.start()) return 1;
  MapPeers peers;
  if (!peers.start()) return 1;
  auto main = session.logIn();
  if (!main || main->cabinet()->tDataSource().empty()) return 1;
  auto map = openMap(session, *main);
  if (!map) return 1;
  auto view = map->mapView();
  const int lowest = static_cast<int>(std::ceil(view->minZoomLevel()));
  const int highest = static_cast<int>(std::floor(view->maxZoomLevel()));
  std::printf("map screen, zoom levels %d to %d and back, %d rounds\n", lowest, highest, rounds);
  std::printf("round %d: resident %.1f MB, in use %.1f MB\n", 0, residentMB(), inUseMB());
  for (int round = 1; round <= rounds; ++round) {
    for (int level = lowest; level <= highest; ++level) {
      view->setZoomLevel(level);
      session.display->settle();
      drawTiles(*session.display);
    }
    for (int level = highest - 1; level >= lowest; --level) {
      view->setZoomLevel(level);
      session.display->settle();
      drawTiles(*session.display);
    }
    std::printf("round %d: resident %.1f MB, in use %.1f MB\n", round, residentMB(), inUseMB());
  }
  view.reset();
  if (!closeMap(session, *main, std::move(map))) return 1;
  std::printf("closed: resident %.1f MB, in use %.1f MB\n", residentMB(), inUseMB());
  std::fflush(stdout);
  return 0;
}

int agreement(int paragraphs) {
  Session session;
  if (!session.start()) return 1;
  session.peer->setControl(
      Value::dictionary({{"long_pages", Value::dictionary({{kUserAgreementPagePath, paragraphs}})}}));
  auto root = ui::ViewController::create<ui::ViewController>();
  session.show(root);
  const double before = residentMB();
  auto screen = ui::ViewController::create<RVUserAgreementController>();
  const auto start = Clock::now();
  root->presentViewController(screen, true);
  auto web = screen->webView();

  // The longest stretch the main loop went without firing a 5 ms timer.
  auto last = std::make_shared<Clock::time_point>(Clock::now());
  auto longest = std::make_shared<double>(0);
  auto timer = platform::threads::Timer::scheduled(0.005, true, [last, longest](platform::threads::Timer&) {
    *longest = std::max(*longest, secondsSince(*last));
    *last = Clock::now();
  });
  if (!runUntil([&] { return web->statusCode() == 200 && !web->isLoading(); }, 600)) return 1;
  const double shown = secondsSince(start);
  const bool text = web->pageText().size() > 0;
  runUntil([&] { return !web->isLayingOutText(); }, 600);
  const double laidOut = secondsSince(start);
  session.display->settle();
  timer->invalidate();
  std::printf("agreement of %d paragraphs (%zu bytes of text)\n", paragraphs, web->pageText().size());
  std::printf("text shown after %.2f s (%s), all laid out after %.2f s\n", shown, text ? "yes" : "no", laidOut);
  std::printf("longest main loop stall %.3f s\n", *longest);
  std::printf("resident %.1f MB before, %.1f MB after (+%.1f MB)\n", before, residentMB(), residentMB() - before);
  std::fflush(stdout);
  return 0;
}

int webpage(int kilobytes, bool whole) {
  courier::testing::TempDir home{"courier-webpage-bench"};
  platform::base::AppFolders::setHomeForTesting(home.path());
  courier::bench::PhoneScreen screen;
  auto& display = screen.display;
  auto& root = screen.root;

  std::string section;
  const std::string characters = "请仔细阅读本协议条款的内容并妥善保管您的账号与密码";
  while (section.size() < 300 * 3) section += characters;
  section.resize(300 * 3);
  std::string html = "<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
                     "<title>用户协议</title></head><body>\n";
  if (whole) html += "<div>";
  int sections = 0;
  while (html.size() < static_cast<std::size_t>(kilobytes) * 1024) {
    html += "第" + std::to_string(++sections) + "节 " + section + "<br>\n";
  }
  html += whole ? "</div></body></html>" : "</body></html>";

  const double before = residentMB();
  auto web = ui::View::create<ui::WebView>({{0, 64}, {320, 504}});
  root->view()->addSubview(web);
  // The longest stretch the main loop went without firing a 5 ms timer,
  // by phase: loading and layout on the worker, drawing scroll steps, jumps.
  auto last = std::make_shared<Clock::time_point>(Clock::now());
  auto phase = std::make_shared<int>(0);
  auto longest = std::make_shared<std::array<double, 3>>();
  auto timer = platform::threads::Timer::scheduled(0.005, true, [last, phase, longest](platform::threads::Timer&) {
    (*longest)[*phase] = std::max((*longest)[*phase], secondsSince(*last));
    *last = Clock::now();
  });
  const auto start = Clock::now();
  web->loadHTMLString(html, "http://127.0.0.1/vorrim/agreement.html");
  if (!runUntil([&] { return !web->isLoading(); }, 600)) return 1;
  display.settle();
  const double firstScreen = secondsSince(start);
  const bool shown = web->textInSight().find("第1节") != std::string::npos;
  if (!runUntil([&] { return !web->isLayingOutText(); }, 1200)) return 1;
  const double measured = secondsSince(start);
  auto& scroll = *web->scrollView();
  const double height = scroll.contentSize().height;
  auto jump = [&](double y, int number) {
    const auto from = Clock::now();
    scroll.setContentOffset({0, y});
    const std::string mark = "第" + std::to_string(number) + "节";
    runUntil([&] { return web->textInSight().find(mark) != std::string::npos; }, 600);
    display.settle();
    return secondsSince(from);
  };
  // Small steps, as a finger drags: each one redraws the visible area.
  *phase = 1;
  const auto stepping = Clock::now();
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps; ++i) {
    scroll.setContentOffset({0, 40.0 * i});
    display.settle();
  }
  const double step = secondsSince(stepping) / kSteps;
  *phase = 2;
  const double middle = jump(height / 2, std::max(1, sections / 2));
  const double end = jump(height - scroll.bounds().size.height, sections);
  timer->invalidate();
  std::printf("page of %zu bytes (%d sections), laid out %.0f points tall\n", html.size(), sections, height);
  std::printf("first laid-out screen after %.3f s (%s), every part measured after %.2f s\n", firstScreen,
              shown ? "shows section 1" : "BLANK", measured);
  std::printf("a screen after a jump: %.3f s to the middle, %.3f s to the end\n", middle, end);
  std::printf("a 40-point scroll step drawn in %.1f ms\n", step * 1000);
  std::printf("longest main loop stall %.3f s while the page loads and is measured, %.3f s while scrolling, %.3f s "
              "around jumps\n",
              (*longest)[0], (*longest)[1], (*longest)[2]);
  std::printf("resident %.1f MB before, %.1f MB after (+%.1f MB), peak %.1f MB\n", before, residentMB(),
              residentMB() - before, peakResidentMB());
  std::fflush(stdout);
  return 0;
}

// Opens `html` in a new web view, waits for its first screen, then takes
// the view away as Back does and lets its worker finish; the seconds to
// the first screen.
double visitPage(ui::HeadlessDisplay& display, ui::ViewController& root, const std::string& html) {
  auto web = ui::View::create<ui::WebView>({{0, 64}, {320, 504}});
  root.view()->addSubview(web);
  const auto start = Clock::now();
  web->loadHTMLString(html, "http://127.0.0.1/vorrim/guide.html");
  if (!runUntil([&] { return !web->isLoading(); }, 600)) return -1;
  display.settle();
  const double firstScreen = secondsSince(start);
  if (web->textInSight().find("第1节") == std::string::npos) return -1;
  web->removeFromSuperview();
  web.reset();
  display.settle();
  // What the view's worker still takes apart.
  const auto leaving = Clock::now();
  runUntil([&] { return secondsSince(leaving) > 1.0; }, 5);
  return firstScreen;
}

int wrappedWebpage(int kilobytes, int visits) {
  courier::testing::TempDir home{"courier-webpage-bench"};
  platform::base::AppFolders::setHomeForTesting(home.path());
  courier::bench::PhoneScreen screen;
  auto& display = screen.display;
  auto& root = screen.root;

  std::string section;
  const std::string characters = "请仔细阅读本协议条款的内容，并妥善保管您的账号与密码。";
  while (section.size() < 300 * 3) section += characters;
  std::string html = "<html><head><meta charset=\"utf-8\"><title>使用指南</title><style>"
                     ".page{max-width:800px;margin:0 auto;padding:12px 16px;border-top:4px solid #c00}"
                     ".page p{line-height:1.75;margin:0 0 12px}</style></head><body><div class=\"page\">\n";
  int sections = 0;
  while (html.size() < static_cast<std::size_t>(kilobytes) * 1024) {
    html += "<p>第" + std::to_string(++sections) + "节 " + section + "</p>\n";
  }
  html += "</div></body></html>";
  const double before = residentMB();
  std::printf("wrapped page of %zu bytes (%d paragraphs), %d visits\n", html.size(), sections, visits);
  double afterFirst = 0;
  for (int visit = 1; visit <= visits; ++visit) {
    const double firstScreen = visitPage(display, *root, html);
    if (firstScreen < 0) return 1;
    if (visit == 1) afterFirst = residentMB();
    std::printf("visit %d: first laid-out screen after %.3f s; after Back resident %.1f MB, in use %.1f MB\n", visit,
                firstScreen, residentMB(), inUseMB());
  }
  std::printf("resident %.1f MB before, peak %.1f MB, after the first visit %.1f MB, after visit %d %.1f MB "
              "(%+.1f MB from the first)\n",
              before, peakResidentMB(), afterFirst, visits, residentMB(), residentMB() - afterFirst);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "parcels") return parcels(argc > 2 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : 1000);
  if (mode == "agreement") return agreement(argc > 2 ? std::atoi(argv[2]) : 67000);
  if (mode == "webpage") return webpage(argc > 2 ? std::atoi(argv[2]) : 1024, false);
  if (mode == "webpage-whole") return webpage(argc > 2 ? std::atoi(argv[2]) : 1024, true);
  if (mode == "webpage-wrapped") {
    return wrappedWebpage(argc > 2 ? std::atoi(argv[2]) : 1024, argc > 3 ? std::atoi(argv[3]) : 10);
  }
  if (mode == "map") return mapOpenings(argc > 2 ? std::atoi(argv[2]) : 100);
  if (mode == "map-zooms") return mapZooms(argc > 2 ? std::atoi(argv[2]) : 3);
  std::fprintf(stderr,
               "usage: %s parcels [rounds] [parcels] | map [openings] | map-zooms [rounds] | agreement [paragraphs] | "
               "webpage[-whole] [kilobytes] | webpage-wrapped [kilobytes] [visits]\n",
               argv[0]);
  return 2;
}
