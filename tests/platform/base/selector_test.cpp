/*
 * Tests Selector, which pairs a name with a member function of an Object subclass and calls it on
 * a target of that class or one derived from it. Calls go through virtual dispatch. Sending to a
 * target that does not respond throws NamedException unless performIfResponds is used. A registry
 * maps names to selectors, so a target and a name stored in a Value can be turned back into a
 * call.
 */
#include "platform/base/selector.h"

#include <gtest/gtest.h>

#include "platform/base/value.h"

namespace platform::base {
namespace {

struct Request : Object {
  std::string url;
};

// A delegate base and a subclass that overrides its callback.
class Screen : public Object {
 public:
  virtual void requestFinished(Request& request) { log.push_back("screen finished " + request.url); }
  void onRequestLoginInScene(Request& request, const Value& data) {
    log.push_back("login " + request.url + " " + data["token"].stringValue());
  }
  int boxes(int large, int small) const { return large * 10 + small; }
  std::vector<std::string> log;
};

class ParcelScreen : public Screen {
 public:
  void requestFinished(Request& request) override { log.push_back("parcels finished " + request.url); }
  void onQueryParcels(Request&, const Value& data) { log.push_back("parcels " + data.description()); }
};

class Unrelated : public Object {};

using RequestSelector = Selector<void(Request&)>;
using HandlerSelector = Selector<void(Request&, const Value&)>;

TEST(SelectorTest, RespondsToTheMembersClassAndItsSubclasses) {
  RequestSelector finished("requestFinished:", &Screen::requestFinished);
  Screen screen;
  ParcelScreen parcels;
  Unrelated other;
  const struct {
    const char* name;
    const Object* target;
    bool responds;
  } cases[] = {
      {"own class", &screen, true},
      {"subclass", &parcels, true},
      {"unrelated class", &other, false},
      {"no target", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finished.respondsTo(c.target), c.responds);
  }
  // A default-built selector is empty and responds to nothing.
  EXPECT_FALSE(RequestSelector().respondsTo(&screen));
  EXPECT_EQ(finished.targetType(), std::type_index(typeid(Screen)));
  EXPECT_EQ(finished.name(), "requestFinished:");
  // A member of the subclass does not make the base class respond.
  EXPECT_FALSE(Selector<void(Request&)>("x", &ParcelScreen::requestFinished).respondsTo(&screen));
}

TEST(SelectorTest, CallsTheMemberWithItsArgumentsAndVirtualDispatch) {
  RequestSelector finished("requestFinished:", &Screen::requestFinished);
  ParcelScreen parcels;
  Request request;
  request.url = "/courierController/queryMyExpresses";
  // The pointer names Screen's member, but the call reaches ParcelScreen's override.
  finished(parcels, request);
  EXPECT_EQ(parcels.log, (std::vector<std::string>{"parcels finished /courierController/queryMyExpresses"}));

  Selector<int(int, int)> boxes("boxes", &Screen::boxes);
  // boxes returns large * 10 + small, so 3 and 4 give 34; const members and return values are
  // carried through.
  EXPECT_EQ(boxes(parcels, 3, 4), 34);
}

TEST(SelectorTest, SendingToATargetThatDoesNotRespondRaisesOrIsSkipped) {
  RequestSelector finished("requestFinished:", &Screen::requestFinished);
  Unrelated other;
  Request request;
  EXPECT_THROW(finished(other, request), NamedException);
  EXPECT_FALSE(finished.performIfResponds(&other, request));
  EXPECT_FALSE(finished.performIfResponds(nullptr, request));
  // An empty selector throws too, rather than calling nothing.
  EXPECT_THROW(RequestSelector()(other, request), NamedException);
}

TEST(SelectorTest, HandlerStoredAsTargetAndNameIsFoundAgain) {
  // Each name is registered with a member of HandlerSelector's signature; named later finds it by
  // that name.
  HandlerSelector::registerNamed("onRequestLoginInScene:response:", &Screen::onRequestLoginInScene);
  HandlerSelector::registerNamed("onQueryParcels:response:", &ParcelScreen::onQueryParcels);
  HandlerSelector::registerNamed("onQueryParcels:response:", &ParcelScreen::onQueryParcels);  // again: no duplicate

  auto screen = std::make_shared<ParcelScreen>();
  Value userInfo = Value::dictionary(
      {{"handler", Value::array({Value(screen), "onQueryParcels:response:"})}, {"userdata", Value::dictionary()}});

  // The handler is kept as an array of target and selector name, the form stored in userInfo here.
  const Value& handler = userInfo["handler"];
  auto target = handler[0].objectAs<Object>();
  HandlerSelector selector = HandlerSelector::named(handler[1].stringValue());
  ASSERT_TRUE(selector.respondsTo(target.get()));
  Request request;
  selector(*target, request, Value::array({1, 2}));
  EXPECT_EQ(screen->log, (std::vector<std::string>{"parcels [1, 2]"}));

  HandlerSelector login = HandlerSelector::named("onRequestLoginInScene:response:");
  Unrelated other;
  EXPECT_TRUE(login.respondsTo(screen.get()));  // inherited from the base screen
  EXPECT_FALSE(login.respondsTo(&other));
  // A base-class Screen lacks the subclass member, so it does not respond.
  EXPECT_FALSE(HandlerSelector::named("onQueryParcels:response:").respondsTo(Screen()));
  // An unknown name gives an empty selector rather than throwing.
  EXPECT_TRUE(HandlerSelector::named("noSuchHandler:response:").empty());
  // Selectors compare equal when built from the same name and member, whether looked up or made
  // directly.
  EXPECT_EQ(HandlerSelector::named("onQueryParcels:response:"),
            HandlerSelector("onQueryParcels:response:", &ParcelScreen::onQueryParcels));
}

}  // namespace
}  // namespace platform::base
