#pragma once

// Starts the stand-in search service (tools/search_service/search_service.py)
// on a loopback port of its own choosing, switches its faults and reads what
// it recorded. Header-only; stopped when the object goes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/bundle.h"
#include "platform/base/json.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::search::testing {

class SearchService {
 public:
  static std::unique_ptr<SearchService> start() {
    std::unique_ptr<SearchService> service(new SearchService());
    service->setFaults("{}");
    courier::testing::SpawnOptions options;
    options.logPath = service->dir_.file("service.log");
    const std::string portFile = service->dir_.file("port");
    std::string error;
    service->process_ = courier::testing::Subprocess::spawn(
        {COURIER_SEARCH_PYTHON, COURIER_SEARCH_SERVICE, "--modules", COURIER_SEARCH_PY_MODULES, "--fixtures",
         COURIER_SEARCH_FIXTURES, "--bundle-id", platform::base::Bundle::main().identifier(), "--port-file", portFile,
         "--record", service->dir_.file("record.jsonl"), "--faults", service->dir_.file("faults.json")},
        options, &error);
    if (!service->process_) {
      ADD_FAILURE() << "search service: " << error;
      return nullptr;
    }
    service->port_ = service->process_->waitForPortFile(portFile);
    if (service->port_ <= 0) {
      ADD_FAILURE() << "search service did not come up: " << courier::testing::readFile(options.logPath);
      return nullptr;
    }
    return service;
  }

  ~SearchService() {
    if (process_) process_->stop(0.5);
  }

  std::string url(const std::string& path = "/v3/pb") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The fault switches as JSON (see search_service.py); "{}" for none.
  void setFaults(const std::string& json) { dir_.writeFile("faults.json", json); }

  // Every request recorded so far, oldest first.
  std::vector<platform::base::Value> records() const {
    std::vector<platform::base::Value> out;
    const std::string text = courier::testing::readFile(dir_.file("record.jsonl"));
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) break;  // a line still being written
      auto value = platform::base::parseJSON(std::string_view(text).substr(start, end - start));
      if (value) out.push_back(*value);
      start = end + 1;
    }
    return out;
  }

 private:
  SearchService() : dir_("courier-search-service") {}
  courier::testing::TempDir dir_;
  std::unique_ptr<courier::testing::Subprocess> process_;
  int port_ = 0;
};

// A test suite sharing one service, started before its first test.
class SearchServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = SearchService::start().release(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    service_->setFaults("{}");
  }
  static inline SearchService* service_ = nullptr;
};

}  // namespace courier::search::testing
