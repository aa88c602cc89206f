// A shown main window with no handlers but the open action, which it records.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "shell/main_window.h"

namespace tp::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::MainWindowHooks hooks;
    hooks.open = [this](const std::string& address) { opened.push_back(address); };
    window = new shell::MainWindow(std::move(hooks));
    window->show();
  }
  void TearDown() override { delete window; }

  shell::MainWindow* window = nullptr;
  std::vector<std::string> opened;  // addresses handed to the open action
};

}  // namespace tp::testing
