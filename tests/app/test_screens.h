#pragma once

// Small screens for the request-cycle tests: a base screen that records the
// replies its handler receives, and a plain screen standing in for the main
// tab bar that a login presents.

#include <string>
#include <vector>

#include "app/rv_basic_controller.h"
#include "platform/base/value.h"

namespace courier::app::testing {

class RecordingScreen : public RVBasicController {
 public:
  void onRequestThing(http::NKHTTPRequest& /*request*/, const platform::base::Value& data) {
    replies.push_back(data);
  }
  static const RVHandlerSelector& thingHandler() {
    static const auto* selector = new RVHandlerSelector(
        RVHandlerSelector::registerNamed("onRequestThing:res:", &RecordingScreen::onRequestThing));
    return *selector;
  }
  // Sends a GET (or the given user data) with this screen as target.
  void get(const std::string& uri, const platform::base::Value& key,
           platform::base::Value userdata = platform::base::Value::dictionary({{"method", "get"}})) {
    doHttpRequest(sharedController(), thingHandler(), uri, key, userdata);
  }
  std::vector<platform::base::Value> replies;
};

class MainStandIn : public platform::ui::ViewController {};

}  // namespace courier::app::testing
