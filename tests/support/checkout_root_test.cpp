// A test binary run by hand, from any folder and without CTest's
// environment, still finds the checkout's fixtures and corpora.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/checkout_root.h"

namespace courier::testing {
namespace {

TEST(CheckoutRootTest, FoundFromAnyFolderWithoutCTestsEnvironment) {
  std::optional<std::string> configured;
  if (const char* value = std::getenv("COURIER_SOURCE_DIR")) configured = value;
  const auto previousFolder = std::filesystem::current_path();
  unsetenv("COURIER_SOURCE_DIR");
  std::filesystem::current_path("/");

  const auto root = checkoutRoot();

  std::filesystem::current_path(previousFolder);
  if (configured) setenv("COURIER_SOURCE_DIR", configured->c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(root / "tests/fuzz/corpus")) << root;
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "tests/support/checkout_root.h")) << root;
}

}  // namespace
}  // namespace courier::testing
