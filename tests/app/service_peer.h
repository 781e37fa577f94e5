#pragma once

// The stand-in web service (tools/courier_service) as a test peer: started
// once per test binary on a port the kernel picks, with its request log and
// control file in a temporary folder. Tests switch faults through the
// control file, read what reached the service from the log, and put its data
// back as seeded before each test.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/value.h"
#include "tests/support/artifacts.h"
#include "tests/support/loopback_http.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::app::testing {

using platform::base::Value;

class ServicePeer {
 public:
  // The one peer of this test binary; null (with the reason in `error`)
  // when it cannot start.
  static ServicePeer* shared(std::string* error = nullptr) {
    static ServicePeer* peer = [] {
      auto* made = new ServicePeer();
      return made->start() ? made : nullptr;
    }();
    if (!peer && error) *error = "the stand-in service did not start";
    return peer;
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Replaces the control file (faults, hostile mode, 8001 switches).
  void setControl(const Value& control) {
    auto text = platform::base::writeJSON(control);
    dir_.writeFile("control.json.new", text.ok() ? *text : "{}");
    std::rename(dir_.file("control.json.new").c_str(), dir_.file("control.json").c_str());
  }
  void clearControl() { setControl(Value::dictionary()); }

  // Puts the service's data back as seeded (what earlier tests of this
  // process saved, changed or logged in is gone; the log stays). False when
  // the service did not answer.
  bool resetData() { return courier::testing::loopbackHttpRequest(port_, "POST", "/__admin/reset") == "{}"; }

  // Every log record so far.
  std::vector<Value> log() const {
    std::vector<Value> records;
    std::string text = courier::testing::readFile(dir_.file("requests.log"));
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) break;
      auto parsed = platform::base::parseJSON(std::string_view(text).substr(start, end - start));
      if (parsed.ok()) records.push_back(*parsed);
      start = end + 1;
    }
    return records;
  }
  std::size_t logSize() const { return log().size(); }
  // Records after the first `from`.
  std::vector<Value> logSince(std::size_t from) const {
    auto all = log();
    return from < all.size() ? std::vector<Value>(all.begin() + static_cast<long>(from), all.end())
                             : std::vector<Value>{};
  }

 private:
  ServicePeer() : dir_("courier-service") {}

  bool start() {
    clearControl();
    const std::string portFile = dir_.file("port");
    courier::testing::SpawnOptions options;
    options.logPath = dir_.file("service.out");
    process_ = courier::testing::Subprocess::spawn(
        {"python3", courier::testing::sourceDir() + "/tools/courier_service/courier_service.py", "--port", "0",
         "--port-file", portFile, "--log", dir_.file("requests.log"), "--control", dir_.file("control.json")},
        options);
    if (!process_) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && process_->isRunning()) {
      std::string text = courier::testing::readFile(portFile);
      if (!text.empty()) {
        port_ = std::atoi(text.c_str());
        return port_ > 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  courier::testing::TempDir dir_;
  std::unique_ptr<courier::testing::Subprocess> process_;
  int port_ = 0;
};

// The value of a decoded (name, value) pair list, or null.
inline Value pairValue(const Value& pairs, const std::string& name) {
  for (std::size_t i = 0; i < pairs.count(); ++i) {
    if (pairs[i][0].stringValue() == name) return pairs[i][1];
  }
  return {};
}

}  // namespace courier::app::testing
