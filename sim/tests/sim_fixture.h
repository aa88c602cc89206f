// One simulator per test suite, reset before every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/sim_process.h"

namespace trialsim::test {

// Derived suites reach one running simulator through sim(), which is valid between suite set-up
// and tear-down; the reset before each test keeps them independent, while list_path and
// kDefaultKeys build the list addresses they ask for.
class SimSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The account's name and password hold non-ASCII characters, a space and an ampersand, so
    // logins must encode them.
    sim_ = std::make_unique<testing::SimProcess>(std::vector<std::string>{
        "--pages", "3", "--per-page", "8", "--seed", "11", "--account", "试客:密 码&1"});
  }
  static void TearDownTestSuite() { sim_.reset(); }
  void SetUp() override { sim_->reset(); }

  static testing::SimProcess& sim() { return *sim_; }

  static std::string list_path(int page, const std::string& keys) {
    return "/list-" + std::to_string(page) + ".html?" + keys;
  }
  static constexpr const char* kDefaultKeys =
      "type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword=";

 private:
  static inline std::unique_ptr<testing::SimProcess> sim_;
};

}  // namespace trialsim::test
