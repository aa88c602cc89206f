#pragma once

#include <functional>
#include <string>

namespace tp::platform {

// The shell's open action: shows an address in the default web browser.
// Replaceable so tests can see what would have been opened.
using OpenAction = std::function<void(const std::string& utf8_address)>;

// Only web addresses are handed on; a local path or another scheme could
// start a program.
bool is_web_address(const std::string& address);

}  // namespace tp::platform
