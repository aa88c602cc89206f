// The program's command line. It is read before anything else happens, so
// --help and --version answer without a display.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tp::shell {

struct StartOptions {
  bool help = false;
  bool version = false;
  bool demo = false;
  bool verbose = false;  // the login window's browser engine's own lines too
  std::optional<std::string> site;    // --site DOMAIN
  std::optional<std::string> config;  // --config FILE
};

// The options, or what is wrong with them in one line.
std::variant<StartOptions, std::string> parse_start_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace tp::shell
